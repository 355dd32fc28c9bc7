/*
 * Turns a failed assertion into a cv::Exception that carries a short qualified function name. The
 * compiler's signature text is cut from the back first, then the return type goes, and template
 * arguments are dropped last.
 */
#include "foundation/base/ZAssert.h"

#include <cstring>

namespace zcv {

namespace {

// Removes every balanced <...> group, leaving operator names alone.
std::string dropTemplateArguments(const std::string& name) {
    std::string out;
    int depth = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Copied verbatim from here on, so the brackets of operator< or operator-> are not taken
        // for template arguments.
        if (name.compare(i, 8, "operator") == 0) {
            out += name.substr(i);
            break;
        }
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string qualifiedFunctionName(const char* prettyFunction) {
    if (prettyFunction == nullptr) return std::string();
    std::string text(prettyFunction);
    const size_t with = text.find(" [with ");
    if (with != std::string::npos) text.erase(with);

    // The parameter list is the group that closes with the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return text;
    int depth = 0;
    size_t open = std::string::npos;
    // Scans backwards and balances parentheses, so for "void f(int (*)(int))" it stops at the one
    // after f, not at an inner one.
    for (size_t i = close + 1; i-- > 0;) {
        if (text[i] == ')') ++depth;
        if (text[i] == '(' && --depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string::npos) return text;
    std::string head = text.substr(0, open);

    // The name starts after the last space outside template brackets.
    depth = 0;
    size_t start = 0;
    const size_t op = head.find("operator");
    // Stops before an operator name, whose own space, as in "operator bool", would otherwise count
    // as the start.
    const size_t scanEnd = op == std::string::npos ? head.size() : op;
    for (size_t i = 0; i < scanEnd; ++i) {
        if (head[i] == '<') ++depth;
        if (head[i] == '>' && depth > 0) --depth;
        // Spaces inside brackets do not count: "std::map<int, int> A<T>::f" starts at A and ends
        // up as "A::f".
        if (head[i] == ' ' && depth == 0) start = i + 1;
    }
    return dropTemplateArguments(head.substr(start));
}

void assertionFailed(const char* expression, const char* prettyFunction, const char* file, int line) {
    throw cv::Exception(cv::Error::StsAssert, expression, qualifiedFunctionName(prettyFunction), file, line);
}

}  // namespace zcv
