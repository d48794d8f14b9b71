#include "nnue/embedded.hpp"

#include <variant>

#include "error.hpp"
#include "nnue/file.hpp"

namespace kestrovane::nnue {

namespace {

// The build checked the file's name against its content, but not its fields: a refusal here is
// a broken build, never a zeroed network.
std::unique_ptr<Network> read_embedded() {
    NetworkOrError result = read_network(embedded_network_bytes());
    if (const auto* error = std::get_if<NetworkError>(&result))
        fail("the embedded network " + std::string(embedded_network_name()) +
             " is refused: " + error->reason);
    return std::get<std::unique_ptr<Network>>(std::move(result));
}

}  // namespace

const Network& embedded_network() {
    static const std::unique_ptr<Network> net = read_embedded();
    return *net;
}

std::string_view embedded_network_name() { return embedded::NAME; }

std::span<const std::byte> embedded_network_bytes() {
    return {reinterpret_cast<const std::byte*>(embedded::BYTES), embedded::SIZE};
}

}  // namespace kestrovane::nnue
