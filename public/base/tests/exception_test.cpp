/*
 * Checks the exception family's interface lookup, copying, captured error codes and catch
 * hierarchy. Each kCases row builds one heap object through a factory lambda. The first test
 * queries that object with its own GUID, with the base IVantorUnknown GUID and with every other
 * GUID in kAllGuids, then releases it. The later tests throw the Impl classes by value and catch
 * them through their declared bases.
 */
#include "public/base/exception.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/last_error.h"

namespace {

// One table row: a label for SCOPED_TRACE, a factory that returns a new object the loop must
// release to zero, the only class GUID the object should serve, and the exact text GetTypeName
// must return.
struct ExceptionCase {
    const char* name;
    std::function<Vantor::Exception*()> make;
    GUID own;
    const wchar_t* typeName;
};

const ExceptionCase kCases[] = {
    {"Exception", [] { return new Vantor::ExceptionImpl(L"f", 1, L"m"); }, IID_Exception,
     L"Vantor::Exception"},
    {"SystemException", [] { return new Vantor::SystemExceptionImpl(L"f", 1, L"m", 5); },
     IID_SystemException, L"Vantor::SystemException"},
    {"ArgumentException", [] { return new Vantor::ArgumentExceptionImpl(L"f", 1, L"m"); },
     IID_ArgumentException, L"Vantor::ArgumentException"},
    {"ArgumentNullException", [] { return new Vantor::ArgumentNullExceptionImpl(L"f", 1, L"m"); },
     IID_ArgumentNullException, L"Vantor::ArgumentNullException"},
    {"NullException", [] { return new Vantor::NullExceptionImpl(L"f", 1, L"m"); },
     IID_NullException, L"Vantor::NullException"},
};

// Every GUID probed for refusal. The loop skips the row's own GUID, so for each class the other
// four class GUIDs and IID_IComponent must all give E_NOINTERFACE.
const GUID kAllGuids[] = {IID_Exception,         IID_SystemException,
                          IID_ArgumentException, IID_ArgumentNullException,
                          IID_NullException,     IID_IComponent};

TEST(ExceptionFamilyTest, TypeNamesAndServedGuids) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Vantor::Exception* e = c.make();
        EXPECT_EQ(e->GetTypeName(), c.typeName);

        void* out = nullptr;
        ASSERT_EQ(e->QueryInterface(c.own, &out), S_OK);
        // A served class interface must be the object's own IUnknown base pointer, not a separate
        // sub-object.
        EXPECT_EQ(out, static_cast<Vantor::IUnknown*>(e));
        EXPECT_EQ(e->Release(), 1u);  // the count went 1 -> 2
        // The base identity GUID is served by every class as well; each successful query adds one
        // reference that the following Release takes back.
        ASSERT_EQ(e->QueryInterface(IID_IVantorUnknown, &out), S_OK);
        EXPECT_EQ(e->Release(), 1u);
        // A null output pointer is refused, and the count stays where it was, which the final
        // Release to zero relies on.
        EXPECT_EQ(e->QueryInterface(c.own, nullptr), E_INVALIDARG);

        // Intermediate interfaces and the other classes' GUIDs are not served.
        for (const GUID& other : kAllGuids) {
            if (IsEqualGUID(other, c.own))
                continue;
            // A nonzero sentinel, so the check below proves that a refused query writes null into
            // the output.
            out = reinterpret_cast<void*>(0x1);
            EXPECT_EQ(e->QueryInterface(other, &out), E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
        }
        // Only the factory's original reference remains, so this Release reaches zero and frees
        // the object.
        EXPECT_EQ(e->Release(), 0u);
    }
}

TEST(ExceptionFamilyTest, CopyKeepsEveryMemberAndTheCount) {
    Vantor::ArgumentExceptionImpl original(L"file", 7, L"message", 42);
    original.AddRef();
    // The AddRef above raises the count to 2, so the copy check can tell whether the count is
    // carried over or reset.
    Vantor::ArgumentExceptionImpl copy(original);
    EXPECT_EQ(copy.GetFile(), L"file");
    EXPECT_EQ(copy.GetLine(), 7);
    EXPECT_EQ(copy.GetMessageText(), L"message");
    EXPECT_EQ(copy.GetErrorCode(), 42);
    EXPECT_EQ(copy.RefCount(), 2);
    // Classes built without an error code report zero.
    EXPECT_EQ(Vantor::NullExceptionImpl(L"f", 1, L"m").GetErrorCode(), 0);
}

TEST(ExceptionFamilyTest, SystemExceptionCarriesTheErrorAtTheThrow) {
    try {
        SetLastError(ERROR_PATH_NOT_FOUND);
        throw Vantor::SystemExceptionImpl(L"..\\..\\public\\Helper\\Helper", 217,
                                          L"CreateDirectory failed! ", GetLastError());
    } catch (Vantor::Exception& e) {
        // Cleared before reading the code, so the assertion proves the value was captured into the
        // exception at the throw, not read from the thread's last error afterwards.
        SetLastError(0);
        EXPECT_EQ(e.GetErrorCode(), static_cast<int>(ERROR_PATH_NOT_FOUND));
        EXPECT_EQ(e.GetFile(), L"..\\..\\public\\Helper\\Helper");
        EXPECT_EQ(e.GetLine(), 217);
        EXPECT_EQ(e.GetMessageText(), L"CreateDirectory failed! ");
    }
}

TEST(ExceptionFamilyTest, CaughtThroughEveryBase) {
    EXPECT_THROW(throw Vantor::ArgumentNullExceptionImpl(L"f", 1, L"m"), Vantor::ArgumentException);
    EXPECT_THROW(throw Vantor::ArgumentNullExceptionImpl(L"f", 1, L"m"),
                 Vantor::ApplicationException);
    EXPECT_THROW(throw Vantor::NullExceptionImpl(L"f", 1, L"m"), Vantor::ApplicationException);
    // A thrown Impl can be caught through any of its interface bases, up to IUnknown.
    EXPECT_THROW(throw Vantor::SystemExceptionImpl(L"f", 1, L"m"), Vantor::IUnknown);
}

}  // namespace
