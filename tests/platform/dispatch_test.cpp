// IDispatch answered from type information: names to DISPIDs, Invoke with its arguments in
// every form a host passes them, the errors it reports, DispCallFunc and CreateStdDispatch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_type_library.h"
#include "tqplatform/comptr.h"
#include "tqplatform/implements.h"
#include "tqplatform/safearray.h"
#include "tqplatform/typelib_publish.h"
#include "tqplatform/variant.h"

// The dispatcher under test is the layer's own, served from a description; on Windows the
// platform's needs a compiled type library, so these tests are POSIX's.
#if !defined(_WIN32)

namespace {

namespace library = tq::test::library;
using tq::test::MakeBstr;
using tq::test::Utf8;

// A callback that remembers what it was told.
class RecordingCallback final : public tq::Implements<RecordingCallback, ITestCallback> {
  public:
    // Copies the text into a std::string, since the BSTR stays the caller's and may be freed once
    // the call returns.
    HRESULT STDMETHODCALLTYPE Notify(BSTR text) override {
        told.emplace_back(Utf8(text));
        return S_OK;
    }
    std::vector<std::string> told;
};

// The service: IDispatch through DispInvoke on its own type information.
class TestService final : public tq::Implements<TestService, ITestService> {
  public:
    explicit TestService(ITypeInfo* type) : type_(type) {}

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        *pctinfo = 1;
        return S_OK;
    }
    // Ignores the index and hands out the one type description for any value. The range check on
    // the index is tested on the standard dispatch object instead.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/,
                                          ITypeInfo** ppTInfo) override {
        return type_.CopyTo(ppTInfo);
    }
    // Leaves the lookup to the type information, so the names and ids come from the library
    // description and not from a table in this class.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID /*riid*/, LPOLESTR* rgszNames, UINT cNames,
                                            LCID /*lcid*/, DISPID* rgDispId) override {
        return DispGetIDsOfNames(type_.Get(), rgszNames, cNames, rgDispId);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID /*riid*/, LCID /*lcid*/,
                                     WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        // The cast matters because DispInvoke takes an untyped pointer and calls through the
        // function table it finds there. It must therefore get the ITestService part of the
        // object, not the address of the whole TestService.
        return DispInvoke(static_cast<ITestService*>(this), type_.Get(), dispIdMember, wFlags,
                          pDispParams, pVarResult, pExcepInfo, puArgErr);
    }

    // Stores the callback before notifying it, so a null argument clears the previous one and
    // succeeds. Otherwise the result of Notify becomes the result of Attach.
    HRESULT STDMETHODCALLTYPE Attach(ITestCallback* callback) override {
        attached = ComPtr<ITestCallback>(callback);
        attach_calls++;
        return callback == nullptr ? S_OK : callback->Notify(MakeBstr("attached").Get());
    }
    HRESULT STDMETHODCALLTYPE Load(BSTR path) override {
        loaded = Utf8(path);
        load_calls++;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Combine(BSTR first, BSTR second, BSTR third,
                                      BSTR* combined) override {
        // The separators make a misplaced argument visible: swapping the first two of a, b and c
        // would give "b|a|c".
        std::string joined = Utf8(first) + "|" + Utf8(second) + "|" + Utf8(third);
        *combined = MakeBstr(joined).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Items(BSTR filter, SAFEARRAY** items) override {
        *items = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        LONG index = 0;
        for (const char* suffix : {"one", "two"}) {
            UniqueVariant item;
            V_VT(item.Get()) = VT_BSTR;
            V_BSTR(item.Get()) = MakeBstr(Utf8(filter) + suffix).Detach();
            // SafeArrayPutElement stores a copy of the VARIANT, string included, so item still
            // owns its own text and frees it at the end of the round.
            SafeArrayPutElement(*items, &index, item.Get());
            ++index;
        }
        return S_OK;
    }
    // Reads the flag before writing it, which makes the parameter both input and output.
    // VARIANT_FALSE becomes VARIANT_TRUE and any other value becomes VARIANT_FALSE.
    HRESULT STDMETHODCALLTYPE Toggle(VARIANT_BOOL* flag) override {
        toggle_calls++;
        *flag = *flag == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Detaches a temporary copy, so the caller owns what it receives and name_ stays readable for
    // the next call.
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        *name = UniqueBstr(name_).Detach();
        return S_OK;
    }
    // Does not use Adopt, because an [in] string remains the caller's to free.
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
        name_ = UniqueBstr(name);
        return S_OK;
    }
    // Fails with code; with a description it first leaves error information for the caller.
    HRESULT STDMETHODCALLTYPE Fail(LONG code, BSTR description) override {
        // Drops error information left from earlier, so that a call with an empty description
        // really returns its code without any.
        SetErrorInfo(0, nullptr);
        // SysStringLen gives 0 for a null string too, so null and empty descriptions both take the
        // path without error information.
        if (SysStringLen(description) > 0) {
            ComPtr<ICreateErrorInfo> create;
            CreateErrorInfo(create.Put());
            OLECHAR source[] = OLESTR("Test.Service");
            OLECHAR help_file[] = OLESTR("service.chm");
            create->SetSource(source);
            create->SetDescription(description);
            create->SetHelpFile(help_file);
            create->SetHelpContext(42);
            // SetErrorInfo takes its own reference, so the object outlives the local pointers
            // until somebody fetches the error information.
            SetErrorInfo(0, create.As<IErrorInfo>().Get());
        }
        return code;
    }

    ComPtr<ITestCallback> attached;
    int attach_calls = 0;
    std::string loaded;
    int load_calls = 0;
    int toggle_calls = 0;

  private:
    ComPtr<ITypeInfo> type_;
    UniqueBstr name_;
};

// Arguments as a host passes them: the first one last.
struct Arguments {
    // Owns the strings and object references. The entries of rgvarg are plain bitwise copies of
    // these values, so they must not be cleared themselves and are good just as long as this
    // vector keeps its contents.
    std::vector<UniqueVariant> values;  // in the order of the parameters
    std::vector<DISPID> named;          // names of the last values, in rgvarg order
    std::vector<VARIANT> rgvarg;
    // Points into rgvarg and named, so it is valid while this object lives and until the next call
    // of Get rebuilds them.
    DISPPARAMS params{};

    // Like the other builders it returns the object itself, so that calls can be chained in
    // parameter order. The value takes over the new string and frees it.
    Arguments& Text(const char* text) {
        UniqueVariant value;
        V_VT(value.Get()) = VT_BSTR;
        V_BSTR(value.Get()) = MakeBstr(text).Detach();
        values.push_back(std::move(value));
        return *this;
    }
    // Writes all 64 bits whatever the type; a narrower type reads the low bytes. VARIANT_TRUE is
    // -1, so with VT_BOOL the low 16 bits read as -1 again.
    Arguments& Of(VARTYPE vt, LONGLONG bits) {
        UniqueVariant value;
        V_VT(value.Get()) = vt;
        V_I8(value.Get()) = bits;
        values.push_back(std::move(value));
        return *this;
    }
    // Adds a reference because the value releases one when it is destroyed. A null object is
    // allowed and gives a VARIANT that holds a null pointer.
    Arguments& Object(VARTYPE vt, IUnknown* object) {
        UniqueVariant value;
        V_VT(value.Get()) = vt;
        V_UNKNOWN(value.Get()) = object;
        if (object != nullptr) {
            object->AddRef();
        }
        values.push_back(std::move(value));
        return *this;
    }
    // VT_BYREF makes the value a mere pointer to the target: clearing it frees nothing, and the
    // target must outlive the call. A null target is allowed and is what the null reference test
    // builds.
    Arguments& Reference(VARTYPE vt, void* target) {
        UniqueVariant value;
        V_VT(value.Get()) = static_cast<VARTYPE>(VT_BYREF | vt);
        V_BYREF(value.Get()) = target;
        values.push_back(std::move(value));
        return *this;
    }
    // Positional values are given in parameter order; named ones follow, as (name, value).
    DISPPARAMS* Get(std::vector<DISPID> names = {}) {
        named = std::move(names);
        // Starting from an empty list lets Get be called again on the same object, also after more
        // values were added.
        rgvarg.clear();
        // The names belong to the last values, so there must not be more names than values, or
        // this unsigned subtraction wraps around.
        std::size_t positional = values.size() - named.size();
        // Named values come first in rgvarg, the last one given leading. With the values a, c, b
        // and the names {2, 1} there is one positional value: this loop pushes b and c, the next
        // one pushes a.
        for (std::size_t index = values.size(); index > positional; --index) {
            rgvarg.push_back(*values[index - 1].Get());
        }
        for (std::size_t index = positional; index > 0; --index) {
            rgvarg.push_back(*values[index - 1].Get());
        }
        // The names are turned round to match. {2, 1} becomes {1, 2}, so that b at index 0 goes to
        // parameter 1 and c at index 1 to parameter 2.
        std::vector<DISPID> reversed(named.rbegin(), named.rend());
        named = reversed;
        params.rgvarg = rgvarg.empty() ? nullptr : rgvarg.data();
        params.cArgs = static_cast<UINT>(rgvarg.size());
        params.rgdispidNamedArgs = named.empty() ? nullptr : named.data();
        params.cNamedArgs = static_cast<UINT>(named.size());
        return &params;
    }
};

// Gives each test a fresh library, type description and service, and routes calls through Call,
// which collects the exception and the argument index in members. Error information is state of
// the thread, so it is cleared before and after every test.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetErrorInfo(0, nullptr);
        ASSERT_HR(S_OK, tq::CreateTypeLibraryFromDescription(library::kLibrary, library_.Put()));
        ASSERT_HR(S_OK, library_->GetTypeInfoOfGuid(library::kServiceId, type_.Put()));
        service_ = tq::MakeObject<TestService>(type_.Get());
    }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    // Sets the argument index to a value no test expects, so a check for 0 proves that the call
    // wrote it. The exception is not reset here: a test that makes several failing calls must use
    // ClearException between them, or the earlier strings are lost.
    HRESULT Call(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result = nullptr) {
        argument_error_ = 12345;
        return service_->Invoke(member, IID_NULL, 0, flags, params, result, &exception_,
                                &argument_error_);
    }
    // Frees the three strings the caller of Invoke owns and then zeroes the structure. The zeroing
    // lets it run again, as it does in the destructor, since SysFreeString ignores null.
    void ClearException() {
        SysFreeString(exception_.bstrSource);
        SysFreeString(exception_.bstrDescription);
        SysFreeString(exception_.bstrHelpFile);
        exception_ = EXCEPINFO{};
    }
    ~DispatchTest() override { ClearException(); }

    ComPtr<ITypeLib> library_;
    ComPtr<ITypeInfo> type_;
    ComPtr<TestService> service_;
    EXCEPINFO exception_{};
    UINT argument_error_ = 0;
};

TEST_F(DispatchTest, NamesGiveMemberAndParameterIds) {
    struct Case {
        std::vector<std::u16string> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    // Lookup ignores case. A parameter's id is its zero-based position, so "THIRD" gives 2 and
    // "first" gives 0. One unknown name makes the whole call report DISP_E_UNKNOWNNAME, but the
    // other names still get their ids. The result parameter "combined" is not found by name, and
    // with an unknown member the parameter names get -1 as well.
    const Case cases[] = {
        {{u"Combine"}, S_OK, {library::kCombine}},
        {{u"cOMBINE", u"THIRD", u"first"}, S_OK, {library::kCombine, 2, 0}},
        {{u"Combine", u"nope", u"second"}, DISP_E_UNKNOWNNAME, {library::kCombine, -1, 1}},
        {{u"Combine", u"combined"}, DISP_E_UNKNOWNNAME, {library::kCombine, -1}},
        {{u"Missing", u"first"}, DISP_E_UNKNOWNNAME, {-1, -1}},
        {{u"name"}, S_OK, {library::kName}},
        {{u"queryinterface"}, S_OK, {0x60000000}},
    };
    for (const Case& item : cases) {
        // GetIDsOfNames takes pointers to writable text, so the names are copied into strings that
        // live through the call. The pointers lead into texts, which therefore must not change
        // afterwards.
        std::vector<OleString> texts(item.names.begin(), item.names.end());
        std::vector<LPOLESTR> names;
        names.reserve(texts.size());
        for (OleString& text : texts) {
            names.push_back(text.data());
        }
        // The filler 777 is not an expected id, so an entry the lookup left untouched would show
        // up in the comparison.
        std::vector<DISPID> ids(names.size(), 777);
        EXPECT_HR(item.hr, service_->GetIDsOfNames(IID_NULL, names.data(),
                                                   static_cast<UINT>(names.size()), 0, ids.data()))
            << tq::test::U8(texts[0]);
        EXPECT_EQ(ids, item.ids) << tq::test::U8(texts[0]);
    }
    DISPID id = 0;
    EXPECT_HR(E_INVALIDARG, DispGetIDsOfNames(type_.Get(), nullptr, 1, &id));
}

TEST_F(DispatchTest, PositionalArgumentsArriveLastFirst) {
    Arguments arguments;
    UniqueVariant result;
    // rgvarg holds c, b, a here; the result "a|b|c" shows that the dispatcher turned them back
    // into parameter order.
    ASSERT_HR(S_OK, Call(library::kCombine, DISPATCH_METHOD,
                         arguments.Text("a").Text("b").Text("c").Get(), result.Get()));
    ASSERT_EQ(result.Type(), VT_BSTR);
    EXPECT_EQ(Utf8(V_BSTR(result.Get())), "a|b|c");
}

TEST_F(DispatchTest, NamedArgumentsGoWhereTheirIdsSay) {
    Arguments arguments;
    UniqueVariant result;
    // first by position, then third and second by name.
    ASSERT_HR(S_OK, Call(library::kCombine, DISPATCH_METHOD,
                         arguments.Text("a").Text("c").Text("b").Get({2, 1}), result.Get()));
    EXPECT_EQ(Utf8(V_BSTR(result.Get())), "a|b|c");

    struct Case {
        std::vector<DISPID> names;
        UINT argument;
    };
    // The named values are the last ones given here, so rgvarg holds them last name first.
    const Case wrong[] = {
        {{7, 1}, 1},
        {{1, 7}, 0},
        {{1, 1}, 1},
        {{DISPID_PROPERTYPUT, 1}, 1},
    };
    // The reported index counts in rgvarg. The names {7, 1} are stored as {1, 7}, so the unknown 7
    // is at index 1; {1, 7} puts it at index 0. For {1, 1} the second use of the same parameter is
    // blamed, at index 1.
    for (const Case& item : wrong) {
        Arguments again;
        EXPECT_HR(DISP_E_PARAMNOTFOUND,
                  Call(library::kCombine, DISPATCH_METHOD,
                       again.Text("a").Text("b").Text("c").Get(item.names), result.Get()));
        EXPECT_EQ(argument_error_, item.argument);
    }
}

TEST_F(DispatchTest, ArgumentsAreConvertedToTheParameterTypes) {
    Arguments arguments;
    BSTR referenced = MakeBstr("by reference").Detach();
    // owner frees the string, while the separate variable referenced gives the argument an address
    // to point to. Comparing the two afterwards shows whether the call replaced the pointer.
    UniqueBstr owner = UniqueBstr::Adopt(referenced);
    UniqueVariant result;
    ASSERT_HR(
        S_OK,
        Call(
            library::kCombine, DISPATCH_METHOD,
            arguments.Of(VT_I4, 12).Of(VT_BOOL, VARIANT_TRUE).Reference(VT_BSTR, &referenced).Get(),
            result.Get()));
    // The number 12 becomes "12", and VARIANT_TRUE becomes "-1" because that is its numeric value.
    EXPECT_EQ(Utf8(V_BSTR(result.Get())), "12|-1|by reference");
    EXPECT_EQ(referenced, owner.Get()) << "an [in] reference is left as it was";
}

TEST_F(DispatchTest, AnArgumentThatDoesNotConvertIsNamed) {
    RecordingCallback object;
    // The object lives on the stack, so the test holds a reference of its own; the count then
    // cannot reach zero when the arguments release theirs.
    object.AddRef();
    struct Case {
        int position;  // of the argument that does not convert, among the three
        UINT argument;
    };
    // The index is 2 minus the position, because rgvarg runs backwards: the first of the three
    // parameters is reported as 2, the last as 0.
    for (const Case& item : {Case{0, 2}, Case{1, 1}, Case{2, 0}}) {
        Arguments arguments;
        for (int position = 0; position < 3; ++position) {
            if (position == item.position) {
                arguments.Object(VT_UNKNOWN, &object);
            } else {
                arguments.Text("x");
            }
        }
        UniqueVariant result;
        EXPECT_HR(DISP_E_TYPEMISMATCH,
                  Call(library::kCombine, DISPATCH_METHOD, arguments.Get(), result.Get()));
        EXPECT_EQ(argument_error_, item.argument) << "argument " << item.position;
        // A refused call leaves the result empty, so the caller has nothing to free.
        EXPECT_EQ(result.Type(), VT_EMPTY);
    }
}

TEST_F(DispatchTest, CountsAndCallKindsThatDoNotMatch) {
    struct Case {
        const char* what;
        DISPID member;
        WORD flags;
        int arguments;
        HRESULT hr;
    };
    // The two kinds of mismatch have different codes: a wrong number of arguments for an existing
    // member gives DISP_E_BADPARAMCOUNT, while an id that exists but not for the requested kind of
    // call is treated like an id that does not exist.
    const Case cases[] = {
        {"too many", library::kCombine, DISPATCH_METHOD, 4, DISP_E_BADPARAMCOUNT},
        {"too few", library::kCombine, DISPATCH_METHOD, 2, DISP_E_BADPARAMCOUNT},
        {"none", library::kLoad, DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT},
        {"an unknown member", 0x12345, DISPATCH_METHOD, 1, DISP_E_MEMBERNOTFOUND},
        {"a method read as a property", library::kCombine, DISPATCH_PROPERTYGET, 3,
         DISP_E_MEMBERNOTFOUND},
        {"a property called as a method", library::kItems, DISPATCH_METHOD, 1,
         DISP_E_MEMBERNOTFOUND},
        {"a method assigned to", library::kLoad, DISPATCH_PROPERTYPUT, 1, DISP_E_MEMBERNOTFOUND},
        {"a read-only property assigned to", library::kItems, DISPATCH_PROPERTYPUT, 1,
         DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& item : cases) {
        Arguments arguments;
        for (int index = 0; index < item.arguments; ++index) {
            arguments.Text("x");
        }
        UniqueVariant result;
        EXPECT_HR(item.hr, Call(item.member, item.flags, arguments.Get(), result.Get()))
            << item.what;
        EXPECT_EQ(result.Type(), VT_EMPTY) << item.what;
    }
    // Even a call without arguments needs a DISPPARAMS; null is refused as an invalid argument.
    EXPECT_HR(E_INVALIDARG, service_->Invoke(library::kLoad, IID_NULL, 0, DISPATCH_METHOD, nullptr,
                                             nullptr, nullptr, nullptr));
}

TEST_F(DispatchTest, MethodOrPropertyGetFindsEither) {
    // Hosts whose syntax does not tell a call from a property read pass both flags. kCombine is a
    // method and kItems a property, so the same flags must reach both.
    for (DISPID member : {library::kCombine, library::kItems}) {
        Arguments arguments;
        arguments.Text("a");
        if (member == library::kCombine) {
            arguments.Text("b").Text("c");
        }
        UniqueVariant result;
        EXPECT_HR(S_OK, Call(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments.Get(),
                             result.Get()));
        EXPECT_NE(result.Type(), VT_EMPTY);
    }
}

TEST_F(DispatchTest, AnArrayOfVariantsComesBackAsOne) {
    Arguments arguments;
    UniqueVariant result;
    ASSERT_HR(S_OK, Call(library::kItems, DISPATCH_PROPERTYGET, arguments.Text("item ").Get(),
                         result.Get()));
    ASSERT_EQ(result.Type(), VT_ARRAY | VT_VARIANT);
    // The lock keeps the element pointer valid while the items are read. It is declared after
    // result and so goes first; an array that is still locked cannot be destroyed.
    SafeArrayDataLock lock(V_ARRAY(result.Get()));
    ASSERT_TRUE(lock.Locked());
    EXPECT_EQ(Utf8(V_BSTR(&lock.Data<VARIANT>()[0])), "item one");
    EXPECT_EQ(Utf8(V_BSTR(&lock.Data<VARIANT>()[1])), "item two");
}

TEST_F(DispatchTest, AResultNobodyAsksForIsFreed) {
    Arguments arguments;
    // No result pointer is passed, so the dispatcher itself has to release the array the member
    // returned. The checks here see just the success of the call; a missing release would show as
    // a leak.
    EXPECT_HR(S_OK, Call(library::kItems, DISPATCH_PROPERTYGET, arguments.Text("x").Get()));
    // The same Arguments object still holds "x", so adding y and z makes up the three values
    // Combine needs.
    EXPECT_HR(S_OK, Call(library::kCombine, DISPATCH_METHOD, arguments.Text("y").Text("z").Get()));
}

TEST_F(DispatchTest, ReferencesAreFollowedAndWrittenBack) {
    // The very type: the member writes where the caller reads.
    VARIANT_BOOL flag{VARIANT_FALSE};
    Arguments direct;
    ASSERT_HR(S_OK,
              Call(library::kToggle, DISPATCH_METHOD, direct.Reference(VT_BOOL, &flag).Get()));
    // No conversion is involved: the member received the address of flag itself.
    EXPECT_EQ(flag, VARIANT_TRUE);

    // Another type: converted in and back out.
    LONG number = 0;
    Arguments converted;
    ASSERT_HR(S_OK,
              Call(library::kToggle, DISPATCH_METHOD, converted.Reference(VT_I4, &number).Get()));
    // The 0 goes in as VARIANT_FALSE, the member makes it VARIANT_TRUE, and that converts back to
    // -1 in a LONG, not to 1.
    EXPECT_EQ(number, -1);

    // A reference to a VARIANT that holds the type, or something else.
    UniqueVariant holder;
    V_VT(holder.Get()) = VT_BOOL;
    V_BOOL(holder.Get()) = VARIANT_TRUE;
    Arguments in_variant;
    ASSERT_HR(S_OK, Call(library::kToggle, DISPATCH_METHOD,
                         in_variant.Reference(VT_VARIANT, holder.Get()).Get()));
    ASSERT_EQ(holder.Type(), VT_BOOL);
    EXPECT_EQ(V_BOOL(holder.Get()), VARIANT_FALSE);
    UniqueVariant text_holder;
    V_VT(text_holder.Get()) = VT_BSTR;
    V_BSTR(text_holder.Get()) = MakeBstr("0").Detach();
    Arguments text_in_variant;
    ASSERT_HR(S_OK, Call(library::kToggle, DISPATCH_METHOD,
                         text_in_variant.Reference(VT_VARIANT, text_holder.Get()).Get()));
    // A VARIANT can change its type, so the holder comes back as the member's VT_BOOL and no
    // longer as a string. A typed reference, such as the VT_BSTR one below, keeps its type and
    // gets the value converted back.
    ASSERT_EQ(text_holder.Type(), VT_BOOL);
    EXPECT_EQ(V_BOOL(text_holder.Get()), VARIANT_TRUE);

    // A string reference: its old text is freed, its new one the caller's.
    BSTR text = MakeBstr("0").Detach();
    Arguments text_reference;
    ASSERT_HR(S_OK, Call(library::kToggle, DISPATCH_METHOD,
                         text_reference.Reference(VT_BSTR, &text).Get()));
    // The call replaced the pointer in text, which is why it is held raw and freed by hand
    // afterwards.
    EXPECT_EQ(Utf8(text), "-1");
    SysFreeString(text);

    // A value where a reference is declared: the member sees it, the caller keeps its own.
    Arguments by_value;
    EXPECT_HR(S_OK,
              Call(library::kToggle, DISPATCH_METHOD, by_value.Of(VT_BOOL, VARIANT_TRUE).Get()));
    EXPECT_EQ(V_BOOL(by_value.values[0].Get()), VARIANT_TRUE);

    // A reference that does not convert.
    RecordingCallback object;
    object.AddRef();
    // A reference to an object is the address of an interface pointer, so the pointer needs a
    // variable of its own.
    IUnknown* pointer = &object;
    Arguments wrong;
    EXPECT_HR(DISP_E_TYPEMISMATCH,
              Call(library::kToggle, DISPATCH_METHOD, wrong.Reference(VT_UNKNOWN, &pointer).Get()));
    EXPECT_EQ(argument_error_, 0U);
}

TEST_F(DispatchTest, InterfaceArgumentsAreAskedForTheirInterface) {
    RecordingCallback callback;
    callback.AddRef();
    for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
        Arguments arguments;
        ASSERT_HR(S_OK, Call(library::kAttach, DISPATCH_METHOD,
                             arguments.Object(vt, static_cast<ITestCallback*>(&callback)).Get()));
    }
    // One entry for each of the two variant types shows that both calls reached Notify.
    EXPECT_EQ(callback.told, (std::vector<std::string>{"attached", "attached"}));
    EXPECT_EQ(service_->attached.Get(), static_cast<ITestCallback*>(&callback));

    // An object that does not answer for ITestCallback is no callback.
    tq::test::CountingUnknown stranger;
    Arguments wrong;
    EXPECT_HR(DISP_E_TYPEMISMATCH,
              Call(library::kAttach, DISPATCH_METHOD, wrong.Object(VT_UNKNOWN, &stranger).Get()));
    EXPECT_EQ(argument_error_, 0U);
    // One reference is the object's own and one belongs to the argument in wrong. A count of 2
    // means the failed call kept none.
    EXPECT_EQ(stranger.References(), 2U) << "only the test's own argument holds it";
    Arguments text;
    EXPECT_HR(DISP_E_TYPEMISMATCH,
              Call(library::kAttach, DISPATCH_METHOD, text.Text("callback").Get()));

    // Nothing passes as nothing.
    Arguments none;
    ASSERT_HR(S_OK,
              Call(library::kAttach, DISPATCH_METHOD, none.Object(VT_DISPATCH, nullptr).Get()));
    EXPECT_FALSE(service_->attached);
    // Two accepted callbacks and the null one make three calls; the two refused arguments never
    // reached the member.
    EXPECT_EQ(service_->attach_calls, 3);
}

// A by-reference argument whose pointer is null refers to no value, whatever its type and
// whatever the parameter: the call is refused as a type mismatch that names the argument, and
// the member is not called.
TEST_F(DispatchTest, ANullReferenceIsNoArgument) {
    struct Case {
        const char* What;
        DISPID Member;
        VARTYPE Referenced;
    };
    // The three members stand for three ways a reference is handled: asked for an interface,
    // converted to a string, and passed on or converted in and out. The null check has to hold on
    // each path before the pointer is read or the member is called.
    const Case cases[] = {
        // An interface parameter.
        {"an object reference", library::kAttach, VT_UNKNOWN},
        {"a dispatch object reference", library::kAttach, VT_DISPATCH},
        {"a string reference", library::kAttach, VT_BSTR},
        {"a VARIANT reference", library::kAttach, VT_VARIANT},
        // A string parameter, converted from what the reference holds.
        {"a string reference", library::kLoad, VT_BSTR},
        {"a VARIANT reference", library::kLoad, VT_VARIANT},
        {"an object reference", library::kLoad, VT_UNKNOWN},
        {"a dispatch object reference", library::kLoad, VT_DISPATCH},
        {"a number reference", library::kLoad, VT_I4},
        {"a boolean reference", library::kLoad, VT_BOOL},
        {"an array reference", library::kLoad, VT_ARRAY | VT_VARIANT},
        // A VARIANT_BOOL* parameter: the very type goes through as it is, others are converted
        // in and back out.
        {"a boolean reference", library::kToggle, VT_BOOL},
        {"a number reference", library::kToggle, VT_I4},
        {"a short reference", library::kToggle, VT_I2},
        {"a byte reference", library::kToggle, VT_UI1},
        {"a double reference", library::kToggle, VT_R8},
        {"a date reference", library::kToggle, VT_DATE},
        {"a currency reference", library::kToggle, VT_CY},
        {"a decimal reference", library::kToggle, VT_DECIMAL},
        {"an error code reference", library::kToggle, VT_ERROR},
        {"a string reference", library::kToggle, VT_BSTR},
        {"a VARIANT reference", library::kToggle, VT_VARIANT},
        {"an object reference", library::kToggle, VT_UNKNOWN},
        {"an array reference", library::kToggle, VT_ARRAY | VT_BSTR},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.What) + " for member " + std::to_string(item.Member));
        Arguments arguments;
        EXPECT_HR(DISP_E_TYPEMISMATCH, Call(item.Member, DISPATCH_METHOD,
                                            arguments.Reference(item.Referenced, nullptr).Get()));
        EXPECT_EQ(argument_error_, 0U);
    }
    // A VARIANT reference that holds a null object reference.
    VARIANT held{};
    VariantInit(&held);
    // Here the outer reference is valid and the null sits one level further in, so checking just
    // the argument's own pointer would not be enough.
    V_VT(&held) = VT_BYREF | VT_UNKNOWN;
    V_BYREF(&held) = nullptr;
    Arguments through_variant;
    EXPECT_HR(DISP_E_TYPEMISMATCH, Call(library::kAttach, DISPATCH_METHOD,
                                        through_variant.Reference(VT_VARIANT, &held).Get()));
    EXPECT_EQ(argument_error_, 0U);
    // The counters cover every call made so far in this test, so zero proves that none of the
    // refused calls got through to its member.
    EXPECT_EQ(service_->attach_calls, 0);
    EXPECT_EQ(service_->load_calls, 0);
    EXPECT_EQ(service_->toggle_calls, 0);

    // Among other arguments the null one is named by its place in rgvarg.
    for (UINT null_at : {0U, 1U, 2U}) {
        SCOPED_TRACE(null_at);
        Arguments arguments;
        for (UINT parameter = 0; parameter < 3; ++parameter) {
            // Parameter p lands at index 2 - p of rgvarg. For null_at 0 the null reference is
            // therefore the third parameter, and for null_at 2 the first.
            if (2 - parameter == null_at) {
                arguments.Reference(VT_BSTR, nullptr);
            } else {
                arguments.Text("x");
            }
        }
        UniqueVariant result;
        EXPECT_HR(DISP_E_TYPEMISMATCH,
                  Call(library::kCombine, DISPATCH_METHOD, arguments.Get(), result.Get()));
        EXPECT_EQ(argument_error_, null_at);
        EXPECT_EQ(result.Type(), VT_EMPTY);
    }
}

TEST_F(DispatchTest, PropertiesAreReadAndAssigned) {
    Arguments value;
    // The value to assign is passed as a named argument with the name DISPID_PROPERTYPUT, which is
    // the usual form for a property put.
    ASSERT_HR(S_OK, Call(library::kName, DISPATCH_PROPERTYPUT,
                         value.Text("first name").Get({DISPID_PROPERTYPUT})));
    UniqueVariant result;
    Arguments none;
    ASSERT_HR(S_OK, Call(library::kName, DISPATCH_PROPERTYGET, none.Get(), result.Get()));
    EXPECT_EQ(Utf8(V_BSTR(result.Get())), "first name");

    // Without the named DISPID the value is the last argument all the same.
    Arguments positional;
    ASSERT_HR(S_OK,
              Call(library::kName, DISPATCH_PROPERTYPUT, positional.Text("second name").Get()));
    // The result is an out-argument: what it held before is the caller's to free.
    result.Reset();
    ASSERT_HR(S_OK, Call(library::kName, DISPATCH_PROPERTYGET, none.Get(), result.Get()));
    EXPECT_EQ(Utf8(V_BSTR(result.Get())), "second name");
}

TEST_F(DispatchTest, AFailingMemberRaisesAnException) {
    struct Case {
        const char* what;
        HRESULT code;
        const char* description;
        const char* expected_source;
        const char* expected_description;
        const char* expected_help_file;
        DWORD expected_context;
    };
    // The first case passes a description, so the exception repeats what Fail stored. The other
    // two leave no error information: for E_NOTIMPL the description comes from the system's text
    // for the code, and a code without such text gives empty strings.
    const Case cases[] = {
        {"with error information", static_cast<HRESULT>(0x80040201), "It went wrong",
         "Test.Service", "It went wrong", "service.chm", 42},
        {"without, a code the system words", E_NOTIMPL, "", "", "Not implemented", "", 0},
        {"without, a code nobody words", static_cast<HRESULT>(0x80047777), "", "", "", "", 0},
    };
    for (const Case& item : cases) {
        // Frees the strings of the previous round before the next call fills the structure again.
        ClearException();
        Arguments arguments;
        UniqueVariant result;
        EXPECT_HR(DISP_E_EXCEPTION,
                  Call(library::kFail, DISPATCH_METHOD,
                       arguments.Of(VT_I4, item.code).Text(item.description).Get(), result.Get()))
            << item.what;
        // Invoke itself returns DISP_E_EXCEPTION for any of these failures, and the member's own
        // code travels in scode. wCode stays 0, because an exception carries one of the two and
        // not both.
        EXPECT_HR(item.code, exception_.scode) << item.what;
        EXPECT_EQ(exception_.wCode, 0) << item.what;
        EXPECT_EQ(Utf8(exception_.bstrSource), item.expected_source) << item.what;
        EXPECT_EQ(Utf8(exception_.bstrDescription), item.expected_description) << item.what;
        EXPECT_EQ(Utf8(exception_.bstrHelpFile), item.expected_help_file) << item.what;
        EXPECT_EQ(exception_.dwHelpContext, item.expected_context) << item.what;
        EXPECT_FALSE(tq::test::TakeCurrentError().Present)
            << item.what << ": the exception took the error information";
    }

    // Without room for the exception the error information stays for the caller.
    Arguments arguments;
    EXPECT_HR(DISP_E_EXCEPTION, service_->Invoke(library::kFail, IID_NULL, 0, DISPATCH_METHOD,
                                                 arguments.Of(VT_I4, E_FAIL).Text("kept").Get(),
                                                 nullptr, nullptr, nullptr));
    // Fetching the description here works because a caller who passes no EXCEPINFO has no other
    // way to get it, so the dispatcher must not consume it.
    EXPECT_EQ(tq::test::TakeCurrentError().Description, "kept");
}

TEST_F(DispatchTest, InheritedMembersAreCalledThroughTheFunctionTable) {
    UINT count = 0;
    Arguments arguments;
    // The id 0x60010000 reaches GetTypeInfoCount, inherited from IDispatch, which writes 1 through
    // the reference.
    ASSERT_HR(S_OK, Call(0x60010000, DISPATCH_METHOD, arguments.Reference(VT_UINT, &count).Get()));
    EXPECT_EQ(count, 1U);

    // AddRef has a result of its own instead of an HRESULT.
    UniqueVariant result;
    Arguments none;
    ASSERT_HR(S_OK, Call(0x60000001, DISPATCH_METHOD, none.Get(), result.Get()));
    ASSERT_EQ(result.Type(), VT_UI4);
    // The test's service_ holds one reference and the call has just added another. Its return
    // value is a count, not a status, so it arrives as the result with its own type.
    EXPECT_EQ(V_UI4(result.Get()), 2U);
    // Gives back the reference taken through Invoke; without this the service would never be
    // destroyed.
    service_->Release();
}

TEST_F(DispatchTest, TheInterfaceSideInvokesToo) {
    HREFTYPE reference = 0;
    // The index -1 asks a dual interface's dispatch description for its other half, the one that
    // describes the function table.
    ASSERT_HR(S_OK, type_->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference));
    ComPtr<ITypeInfo> interface_side;
    ASSERT_HR(S_OK, type_->GetRefTypeInfo(reference, interface_side.Put()));
    Arguments arguments;
    // ITypeInfo::Invoke gets an untyped instance pointer, so the cast must yield exactly the
    // interface whose function table the description lays out.
    ASSERT_HR(S_OK, interface_side->Invoke(
                        static_cast<ITestService*>(service_.Get()), library::kLoad, DISPATCH_METHOD,
                        arguments.Text("file.txt").Get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(service_->loaded, "file.txt");
    // Its base's members are found up the chain.
    UINT count = 0;
    Arguments count_argument;
    EXPECT_HR(S_OK, interface_side->Invoke(static_cast<ITestService*>(service_.Get()), 0x60010000,
                                           DISPATCH_METHOD,
                                           count_argument.Reference(VT_UINT, &count).Get(), nullptr,
                                           nullptr, nullptr));
    EXPECT_EQ(count, 1U);
}

TEST_F(DispatchTest, StandardDispatchServesAnotherObject) {
    ComPtr<IUnknown> standard;
    // The null first argument means there is no outer object, so the new object is its own
    // identity. It answers IDispatch itself and passes the calls on to the service.
    ASSERT_HR(S_OK, CreateStdDispatch(nullptr, static_cast<ITestService*>(service_.Get()),
                                      type_.Get(), standard.Put()));
    ComPtr<IDispatch> dispatch = standard.As<IDispatch>();
    ASSERT_TRUE(dispatch);
    UINT count = 0;
    EXPECT_HR(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(count, 1U);
    ComPtr<ITypeInfo> type;
    // There is a single type description, so index 0 is the one valid index and 1 is refused.
    EXPECT_HR(DISP_E_BADINDEX, dispatch->GetTypeInfo(1, 0, type.Put()));
    EXPECT_HR(S_OK, dispatch->GetTypeInfo(0, 0, type.Put()));
    EXPECT_EQ(type.Get(), type_.Get());
    OleString name(u"load");
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(id, library::kLoad);
    // The interface id parameter is reserved and has to be IID_NULL, even when the names
    // themselves are valid.
    EXPECT_HR(DISP_E_UNKNOWNINTERFACE, dispatch->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id));
    Arguments arguments;
    EXPECT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD,
                                     arguments.Text("through").Get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(service_->loaded, "through");
    // Asking any interface of an object for IUnknown must give the same pointer, since COM
    // compares objects by it.
    EXPECT_EQ(dispatch.As<IUnknown>().Get(), standard.Get());
}

// ----- DispCallFunc -------------------------------------------------------------------------

struct Received {
    std::int64_t values[8];
};
// Record is a plain function without an object to write to, so what it received leaves through
// this global.
Received g_received{};

// Declares a parameter of each narrow width and sign, then widens them to 64 bits. A callee may
// rely on how its arguments were extended, so a wrong extension by the caller can show up in the
// stored values. The negative result checks that the return value keeps its sign.
extern "C" LONG Record(signed char a, unsigned char b, short c, unsigned short d, int e,
                       unsigned int f, long long g, short h) {
    g_received = {{a, b, c, d, e, f, g, h}};
    return -5;
}

TEST(DispCallFunc, WidensEachArgumentAsItsTypeIs) {
    const VARTYPE types[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_I8, VT_BOOL};
    const LONGLONG bits[] = {-1, 0xFF, -2, 0xFFFF, -4, 0xFFFFFFFF, -8, VARIANT_TRUE};
    // The number of bytes that belong to each type; the copy below writes just these, so the
    // filler pattern stays in the rest of the eight bytes.
    const std::size_t widths[] = {1, 1, 2, 2, 4, 4, 8, 2};
    VARIANT values[8];
    VARIANTARG* pointers[8];
    VARTYPE argument_types[8];
    for (int index = 0; index < 8; ++index) {
        VariantInit(&values[index]);
        V_VT(&values[index]) = types[index];
        // Bytes beyond the type's width must not reach the callee; both targets store the
        // low bytes first.
        V_UI8(&values[index]) = 0x5A5A5A5A5A5A5A5AULL;
        std::memcpy(&V_UI8(&values[index]), &bits[index], widths[index]);
        pointers[index] = &values[index];
        argument_types[index] = types[index];
    }
    VARIANT result{};
    // With a null instance the second argument is the address of the function itself; with an
    // instance it would be an offset into the function table.
    ASSERT_HR(S_OK, DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(&Record), CC_STDCALL, VT_I4,
                                 8, argument_types, pointers, &result));
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), -5);
    // Signed types keep their sign and unsigned ones are filled with zeros: 0xFF as VT_UI1 stays
    // 255 and does not become -1. VARIANT_TRUE is a signed 16-bit value and arrives as -1.
    const std::int64_t expected[] = {-1, 0xFF, -2, 0xFFFF, -4, 0xFFFFFFFF, -8, -1};
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(g_received.values[index], expected[index]) << "argument " << index;
    }
}

TEST(DispCallFunc, RefusesWhatDoesNotTravelInIntegerRegisters) {
    VARIANT value{};
    VariantInit(&value);
    V_VT(&value) = VT_R8;
    V_R8(&value) = 1.5;
    VARIANTARG* pointers[] = {&value};
    VARTYPE types[] = {VT_R8};
    VARIANT result{};
    auto address = reinterpret_cast<ULONG_PTR>(&Record);
    EXPECT_HR(DISP_E_BADVARTYPE,
              DispCallFunc(nullptr, address, CC_STDCALL, VT_I4, 1, types, pointers, &result));
    // There are no arguments in this call, so the refusal comes from the floating-point result
    // type alone.
    EXPECT_HR(DISP_E_BADVARTYPE,
              DispCallFunc(nullptr, address, CC_STDCALL, VT_R8, 0, nullptr, nullptr, &result));
    // Changing the entry in types is enough, though the value still says VT_R8: the type array
    // decides how an argument is passed. A whole VARIANT by value is refused as well.
    types[0] = VT_VARIANT;
    EXPECT_HR(DISP_E_BADVARTYPE,
              DispCallFunc(nullptr, address, CC_STDCALL, VT_I4, 1, types, pointers, &result));
    EXPECT_HR(E_INVALIDARG,
              DispCallFunc(nullptr, address, CC_FASTCALL, VT_I4, 0, nullptr, nullptr, &result));
    // A count of 1 promises one type and one value, so null arrays are an invalid argument here,
    // while the calls with a count of 0 may pass them.
    EXPECT_HR(E_INVALIDARG,
              DispCallFunc(nullptr, address, CC_STDCALL, VT_I4, 1, nullptr, nullptr, &result));
}

}  // namespace

#endif  // !defined(_WIN32)
