#include "run.hpp"

#include <cstdio>
#include <string>

#include "output.hpp"
#include "reader.hpp"
#include "session.hpp"

namespace kestrovane::uci {

int run() {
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

}  // namespace kestrovane::uci
