#include "run.hpp"

#include <cstdio>
#include <string>
#include <variant>

#include "command.hpp"
#include "output.hpp"
#include "reader.hpp"
#include "session.hpp"

namespace kestrovane::uci {

namespace {

constexpr int USAGE_ERROR = 2;

// The command-line command runs to its end: nothing will come to stop it.
int run_command(std::span<char* const> args) {
    std::string line;
    for (const char* arg : args) (line += line.empty() ? "" : " ") += arg;
    const Command command = parse_command(line);
    if (!std::holds_alternative<Bench>(command)) {
        if (const auto* invalid = std::get_if<Invalid>(&command))
            std::fprintf(stderr, "%s\n", invalid->reason.c_str());
        std::fputs("usage: kestrovane-uci [bench [DEPTH]]\n", stderr);
        return USAGE_ERROR;
    }
    Output out(stdout);
    Session session(out);
    session.handle(command);
    session.end_of_input();
    return 0;
}

int serve_input() {
    Output out(stdout);
    Session session(out);
    LineReader reader(stdin, MAX_LINE_BYTES);
    for (std::string line;;) {
        const ReadStatus status = reader.next(line);
        if (status == ReadStatus::End) {
            session.end_of_input();
            return 0;
        }
        out.received(line);  // a line too long is logged as far as it was kept
        if (status == ReadStatus::TooLong) {
            out.info_string("line longer than " + std::to_string(MAX_LINE_BYTES) +
                            " bytes: ignored");
            continue;
        }
        if (!session.handle(line)) break;
    }
    session.quit();
    return 0;
}

}  // namespace

int run(std::span<char* const> args) { return args.empty() ? serve_input() : run_command(args); }

}  // namespace kestrovane::uci
