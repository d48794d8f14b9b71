// What a search score means, for front ends that must not work it out themselves: the moves to
// the mate it announces, by the core's own rule, so that Python reports what UCI reports.
#include "args.hpp"
#include "boundary.hpp"
#include "errors.hpp"
#include "functions.hpp"
#include "score.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* SCORE_ONLY[] = {"score"};
constexpr Signature MOVES_TO_MATE{"moves_to_mate", SCORE_ONLY, 1};

PyObject* moves_to_mate_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[1];
    i32 score = 0;
    if (!bind_arguments(MOVES_TO_MATE, positional, keywords, slots) ||
        !convert("score", signed32_rule, slots[0], score))
        return nullptr;
    // Beyond the mate score lies no search result, and the formula would answer nonsense.
    if (score < -MATE_SCORE || score > MATE_SCORE)
        return raise_score_out_of_range(score);
    if (!is_mate_score(score))
        Py_RETURN_NONE;
    return PyLong_FromLong(moves_to_mate(score));
}

}  // namespace

PyObject* moves_to_mate_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return moves_to_mate_body(positional, keywords); });
}

}  // namespace kestrovane::lib
