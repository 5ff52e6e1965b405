#pragma once

#include <exception>

// An error that is one case of an enumeration and carries nothing else; each
// user gives what() its own text.
template <typename CodeEnum>
class CodedError : public std::exception
{
public:
    using Code = CodeEnum;

    explicit CodedError(Code code) noexcept
        : m_code(code)
    {}

    [[nodiscard]] Code code() const noexcept { return m_code; }

    friend bool operator==(const CodedError &a, const CodedError &b) noexcept { return a.m_code == b.m_code; }

private:
    Code m_code;
};
