// The exception family: component-model objects that carry the throw site's source file and
// line, a message and an error code.
//
// Contract:
// - Throw a concrete `*Impl` class by value; catch `Vantor::Exception&`; never `Release` a
//   caught exception. The whole family has default visibility so a throw inside a dlopen'ed
//   component library is caught by its host.
// - The copy constructor copies every member, the reference count included.
// - `QueryInterface`/`AddRef`/`Release` behave as `ComObject<T>`'s; each concrete class serves
//   only `IID_IVantorUnknown` and its own GUID.
// - Getters return copies; an exception object is not shared between threads.
#pragma once

#include <cstdint>
#include <string>

#include "public/base/component.h"

inline constexpr GUID IID_Exception =
    Vantor::GuidFromString("{6673011B-6A7E-467A-8ED3-62AF7DA80E2D}");
inline constexpr GUID IID_SystemException =
    Vantor::GuidFromString("{12BF2954-819A-4C11-B126-43C445342A29}");
inline constexpr GUID IID_ArgumentException =
    Vantor::GuidFromString("{EBAD7FDE-0CE0-4031-81A3-DA3F168562CF}");
inline constexpr GUID IID_ArgumentNullException =
    Vantor::GuidFromString("{FD840BA7-F280-4E69-871D-1270102E86EB}");
inline constexpr GUID IID_NullException =
    Vantor::GuidFromString("{27806A0C-AAFE-4561-BC83-5A5EA5B4D2A3}");

namespace Vantor {

class VT_EXPORT Exception : public IUnknown {
public:
    virtual std::wstring GetFile() = 0;
    virtual int GetLine() = 0;
    virtual std::wstring GetMessageText() = 0;
    virtual int GetErrorCode() = 0;
    virtual std::wstring GetTypeName() = 0;

protected:
    ~Exception() = default;
};

// Errors of the program's logic.
class VT_EXPORT ApplicationException : public Exception {
protected:
    ~ApplicationException() = default;
};

// A failed system call; the code is the thread's last error at the throw.
class VT_EXPORT SystemException : public Exception {
protected:
    ~SystemException() = default;
};

class VT_EXPORT ArgumentException : public ApplicationException {
protected:
    ~ArgumentException() = default;
};

class VT_EXPORT ArgumentNullException : public ArgumentException {
protected:
    ~ArgumentNullException() = default;
};

// A member object that a call needs is missing.
class VT_EXPORT NullException : public ApplicationException {
protected:
    ~NullException() = default;
};

template <class T>
class VT_EXPORT ExceptionObject : public T {
public:
    ExceptionObject(const std::wstring& file, int line, const std::wstring& message, int code)
        : file_(file), message_(message), line_(line), code_(code) {}
    ExceptionObject(const std::wstring& file, int line, const std::wstring& message)
        : ExceptionObject(file, line, message, 0) {}
    ExceptionObject(const ExceptionObject& other)
        : T(other),
          file_(other.file_),
          message_(other.message_),
          line_(other.line_),
          code_(other.code_),
          count_(other.count_) {}
    ExceptionObject& operator=(const ExceptionObject&) = delete;
    virtual ~ExceptionObject() = default;

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) = 0;

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        return internal::QueryThroughLookup(this, iid, out);
    }
    ULONG AddRef() override { return count_.Increment(); }
    ULONG Release() override { return internal::ReleaseThroughCount(this, count_); }

    std::wstring GetFile() override { return file_; }
    int GetLine() override { return line_; }
    std::wstring GetMessageText() override { return message_; }
    int GetErrorCode() override { return code_; }

    int32_t RefCount() const { return count_.value(); }

private:
    std::wstring file_;
    std::wstring message_;
    int32_t line_;
    int32_t code_;
    internal::RefCount count_;
};

class VT_EXPORT ExceptionImpl : public ExceptionObject<Exception> {
public:
    using ExceptionObject::ExceptionObject;
    std::wstring GetTypeName() override;
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

class VT_EXPORT SystemExceptionImpl : public ExceptionObject<SystemException> {
public:
    using ExceptionObject::ExceptionObject;
    std::wstring GetTypeName() override;
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

class VT_EXPORT ArgumentExceptionImpl : public ExceptionObject<ArgumentException> {
public:
    using ExceptionObject::ExceptionObject;
    std::wstring GetTypeName() override;
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

class VT_EXPORT ArgumentNullExceptionImpl : public ExceptionObject<ArgumentNullException> {
public:
    using ExceptionObject::ExceptionObject;
    std::wstring GetTypeName() override;
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

class VT_EXPORT NullExceptionImpl : public ExceptionObject<NullException> {
public:
    using ExceptionObject::ExceptionObject;
    std::wstring GetTypeName() override;
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

}  // namespace Vantor
