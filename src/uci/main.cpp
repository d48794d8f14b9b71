// kestrovane-uci: the engine as a UCI program. The input thread reads and answers commands; a
// `go` searches on the search thread, so isready, stop and quit are answered at once.
#include <cstdio>
#include <string>

#include "output.hpp"
#include "reader.hpp"
#include "session.hpp"

int main() {
    using namespace kestrovane::uci;
    Output out(stdout);
    Session session(out);
    LineReader reader(stdin, MAX_LINE_BYTES);
    for (std::string line;;) {
        const ReadStatus status = reader.next(line);
        if (status == ReadStatus::End) break;
        if (status == ReadStatus::TooLong) {
            out.info_string("line longer than " + std::to_string(MAX_LINE_BYTES) +
                            " bytes: ignored");
            continue;
        }
        if (!session.handle(line)) break;
    }
    session.close();
    return 0;
}
