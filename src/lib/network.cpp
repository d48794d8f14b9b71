// The module's network: the one the searches by evaluation="network" use, embedded in the module
// until load_network puts another in use for the whole process, and its static score of a
// position.
#include <optional>
#include <string>

#include "args.hpp"
#include "boundary.hpp"
#include "engine.hpp"
#include "errors.hpp"
#include "functions.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* PATH_ONLY[] = {"path"};
constexpr const char* SCORE_PARAMETERS[] = {"fen", "chess960"};
constexpr Signature LOAD_NETWORK{"load_network", PATH_ONLY, 1};
constexpr Signature NETWORK_SCORE{"network_score", SCORE_PARAMETERS, 1, 1};

// The name of the network in use.
PyObject* network_name_text() {
    const std::string name = engine::network_name();
    return PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace");
}

PyObject* load_network_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[1];
    std::string_view path;
    if (!bind_arguments(LOAD_NETWORK, positional, keywords, slots) ||
        !convert("path", text_rule, slots[0], path))
        return nullptr;
    if (const std::optional<std::string> refused = engine::load_network(std::string(path)))
        return raise_bad_network(path, *refused);
    return network_name_text();
}

PyObject* network_score_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[2];
    std::string_view fen;
    Variant variant = Variant::Standard;
    if (!bind_arguments(NETWORK_SCORE, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        (slots[1] != nullptr && !convert("chess960", variant_rule, slots[1], variant)))
        return nullptr;
    const std::optional<Position> pos = read_position(fen, variant);
    if (!pos)
        return nullptr;
    return PyLong_FromLong(engine::network_score(*pos));
}

}  // namespace

PyObject* load_network_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return load_network_body(positional, keywords); });
}

PyObject* use_embedded_network_entry(PyObject*, PyObject*) {
    return guarded([] {
        engine::use_embedded_network();
        return network_name_text();
    });
}

PyObject* network_name_entry(PyObject*, PyObject*) {
    return guarded([] { return network_name_text(); });
}

PyObject* network_score_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return network_score_body(positional, keywords); });
}

}  // namespace kestrovane::lib
