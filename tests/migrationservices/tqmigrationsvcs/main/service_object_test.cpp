// Tests of the service object: its interfaces, the callback it holds, its module lock, its
// identifiers.
#include <gtest/gtest.h>

#include <functional>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/comptr.h>

#include "main/main.h"
#include "modulestate/module_state.h"
#include "test_support.h"

namespace tq {

namespace {

// A host callback that the service only holds: any call into it fails the test.
class FakeCallback final : public tq::test::Counting<ITQMigrationCB> {
  public:
    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR, SAFEARRAY**) override {
        ADD_FAILURE() << "get_SuperClasses called";
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR, BSTR, BSTR, VARIANT_BOOL*, BSTR*) override {
        ADD_FAILURE() << "ValidateAttribute called";
        return E_NOTIMPL;
    }
};

ComPtr<ITQMigrationSvcs> NewService() {
    ComPtr<ITQMigrationSvcs> service;
    EXPECT_HR(S_OK, CreateMigrationService(IID_ITQMigrationSvcs, service.PutVoid()));
    return service;
}

// The downcast is unchecked and holds because CreateMigrationService makes a Main. The result adds
// no COM reference, so it is good only while the caller keeps the service.
Main& ObjectOf(const ComPtr<ITQMigrationSvcs>& service) {
    return static_cast<Main&>(*service.Get());
}

TEST(ServiceObjectTest, AnswersItsInterfaces) {
    struct Case {
        const char* name;
        const IID& iid;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown},
        {"IDispatch", IID_IDispatch},
        {"ITQMigrationSvcs", IID_ITQMigrationSvcs},
        {"ITQMigrationSvcs2", IID_ITQMigrationSvcs2},
        {"ISupportErrorInfo", IID_ISupportErrorInfo},
    };
    ComPtr<ITQMigrationSvcs> service = NewService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> answer;
        EXPECT_HR(S_OK, service->QueryInterface(c.iid, answer.PutVoid()));
        EXPECT_NE(answer.Get(), nullptr);
    }
}

TEST(ServiceObjectTest, DispatchIsTheServiceInterfaceAndIdentityIsOne) {
    ComPtr<ITQMigrationSvcs> service = NewService();
    ComPtr<IDispatch> dispatch = service.As<IDispatch>();
    ComPtr<ISupportErrorInfo> error_info = service.As<ISupportErrorInfo>();
    ASSERT_TRUE(dispatch);
    ASSERT_TRUE(error_info);
    // The upcast must give the same address as QueryInterface does for IDispatch, which shows that
    // a late-bound caller gets the service interface's own dispatch and not that of another base.
    EXPECT_EQ(static_cast<IDispatch*>(service.Get()), dispatch.Get());
    // The second interface extends the first in the same function table.
    ComPtr<ITQMigrationSvcs2> second = service.As<ITQMigrationSvcs2>();
    ASSERT_TRUE(second);
    EXPECT_EQ(static_cast<ITQMigrationSvcs*>(second.Get()), service.Get());

    // COM identity: asking for IUnknown must give one address whichever interface is asked,
    // because clients compare those addresses to tell whether two pointers mean the same object.
    ComPtr<IUnknown> from_service = service.As<IUnknown>();
    ComPtr<IUnknown> from_error_info = error_info.As<IUnknown>();
    ASSERT_TRUE(from_service);
    EXPECT_EQ(from_service.Get(), from_error_info.Get());
}

TEST(ServiceObjectTest, RefusesOtherInterfacesAndANullOutPointer) {
    ComPtr<ITQMigrationSvcs> service = NewService();
    // Starts as a non-null address, so the null check below can show that the refusal cleared it,
    // as COM requires of a failed QueryInterface.
    int stale = 0;
    void* answer = &stale;
    EXPECT_HR(E_NOINTERFACE, service->QueryInterface(IID_IClassFactory, &answer));
    EXPECT_EQ(answer, nullptr);
    EXPECT_HR(E_POINTER, service->QueryInterface(IID_IUnknown, nullptr));
}

TEST(ServiceObjectTest, CreationChecksItsOutPointerAndTheInterfaceAsked) {
    // The count belongs to the module and may not start at zero, so it is compared with its value
    // on entry. A refused creation must leave it unchanged, since no object remains to give the
    // lock back.
    LONG locks = ModuleState().GetLockCount();
    int stale = 0;
    void* answer = &stale;
    EXPECT_HR(E_NOINTERFACE, CreateMigrationService(IID_IClassFactory, &answer));
    EXPECT_EQ(answer, nullptr);
    EXPECT_HR(E_POINTER, CreateMigrationService(IID_ITQMigrationSvcs, nullptr));
    EXPECT_EQ(ModuleState().GetLockCount(), locks);
}

TEST(ServiceObjectTest, HoldsTheModuleLockWhileItLives) {
    LONG locks = ModuleState().GetLockCount();
    ComPtr<ITQMigrationSvcs> first = NewService();
    EXPECT_EQ(ModuleState().GetLockCount(), locks + 1);
    ComPtr<ITQMigrationSvcs> second = NewService();
    EXPECT_EQ(ModuleState().GetLockCount(), locks + 2);

    // The lock goes with the object, not with its references: dropping first leaves
    // another_reference on the same object, so the count stays at locks + 2 until that goes as
    // well.
    ComPtr<ITQMigrationSvcs> another_reference = first;
    first.Reset();
    EXPECT_EQ(ModuleState().GetLockCount(), locks + 2);
    another_reference.Reset();
    EXPECT_EQ(ModuleState().GetLockCount(), locks + 1);
    second.Reset();
    EXPECT_EQ(ModuleState().GetLockCount(), locks);
}

TEST(ServiceObjectTest, InitialisingWithTheHeldCallbackAddsNoReference) {
    // Lives on the stack, so it must be declared before the service. Locals are destroyed in
    // reverse order, and the service then gives up its reference while the callback still exists.
    // The tests below keep the same order.
    FakeCallback callback;
    ComPtr<ITQMigrationSvcs> service = NewService();
    EXPECT_HR(S_OK, service->Initialise(&callback));
    // One reference is the callback's own and one is the service's. Giving the held callback again
    // must leave 2: a count of 3 would be a leak, and 1 would mean the service had let go of it.
    EXPECT_EQ(callback.References(), 2u);
    EXPECT_HR(S_OK, service->Initialise(&callback));
    EXPECT_EQ(callback.References(), 2u);
    EXPECT_EQ(MainInternals::Callback(ObjectOf(service)), &callback);
}

TEST(ServiceObjectTest, AnotherCallbackReplacesTheHeldOne) {
    FakeCallback first;
    FakeCallback second;
    ComPtr<ITQMigrationSvcs> service = NewService();
    EXPECT_HR(S_OK, service->Initialise(&first));
    EXPECT_HR(S_OK, service->Initialise(&second));
    EXPECT_EQ(first.References(), 1u);
    EXPECT_EQ(second.References(), 2u);
    EXPECT_EQ(MainInternals::Callback(ObjectOf(service)), &second);
}

TEST(ServiceObjectTest, InitialisingWithNullReleasesTheHeldCallback) {
    FakeCallback callback;
    ComPtr<ITQMigrationSvcs> service = NewService();
    // Null is accepted with nothing held, too, when there is no callback to release.
    EXPECT_HR(S_OK, service->Initialise(nullptr));
    EXPECT_HR(S_OK, service->Initialise(&callback));
    EXPECT_HR(S_OK, service->Initialise(nullptr));
    EXPECT_EQ(callback.References(), 1u);
    EXPECT_EQ(MainInternals::Callback(ObjectOf(service)), nullptr);
}

TEST(ServiceObjectTest, DestructionReleasesTheCallback) {
    FakeCallback callback;
    ComPtr<ITQMigrationSvcs> service = NewService();
    EXPECT_HR(S_OK, service->Initialise(&callback));
    // Drops the last reference, so the service is destroyed here and the count can be read while
    // the callback still lives.
    service.Reset();
    EXPECT_EQ(callback.References(), 1u);
}

TEST(ServiceObjectTest, OnlyTheServiceInterfacesSupportErrorInfo) {
    struct Case {
        const char* name;
        const IID& iid;
        HRESULT expected;
    };
    // S_FALSE is a success code, so SUCCEEDED could not tell the two answers apart and the exact
    // value is compared. ITQMigrationProgress gets S_FALSE as well: it is for the host to
    // implement, not the service.
    const Case cases[] = {
        {"ITQMigrationSvcs", IID_ITQMigrationSvcs, S_OK},
        {"ITQMigrationSvcs2", IID_ITQMigrationSvcs2, S_OK},
        {"IDispatch", IID_IDispatch, S_FALSE},
        {"ITQMigrationProgress", IID_ITQMigrationProgress, S_FALSE},
        {"IUnknown", IID_IUnknown, S_FALSE},
        {"ISupportErrorInfo", IID_ISupportErrorInfo, S_FALSE},
    };
    // The temporary from NewService goes at the end of this statement; the reference taken by As
    // keeps the object alive.
    ComPtr<ISupportErrorInfo> service = NewService().As<ISupportErrorInfo>();
    ASSERT_TRUE(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_HR(c.expected, service->InterfaceSupportsErrorInfo(c.iid));
    }
}

TEST(ServiceObjectTest, RouteQueriesNeedTheHostCallback) {
    ComPtr<ITQMigrationSvcs> service = NewService();
    UniqueBstr class_name(OLESTR("A"));
    UniqueBstr route(OLESTR("Size"));
    // A raw BSTR that the test does not free, which works because the calls here must leave it
    // null.
    BSTR out = nullptr;
    // A null input returns before the callback is needed.
    EXPECT_HR(S_OK, service->MapRoute(nullptr, route.Get(), &out));
    EXPECT_EQ(out, nullptr);
    struct Case {
        const char* Source;
        std::function<HRESULT()> Call;
    };
    // MapRouteOption is given a null option and must still fail like MapRoute, so that null is not
    // among the inputs that return early.
    const Case cases[] = {
        {"TQMigrationSvcs::MapRoute",
         [&] { return service->MapRoute(class_name.Get(), route.Get(), &out); }},
        {"TQMigrationSvcs::MapRouteOption",
         [&] { return service->MapRouteOption(class_name.Get(), route.Get(), nullptr, &out); }},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Source);
        EXPECT_HR(E_UNEXPECTED, test_case.Call());
        // Taken in each turn, so that the second case cannot pass on an error left by the first.
        tq::test::ErrorSnapshot error = tq::test::TakeCurrentError();
        EXPECT_EQ(error.Source, test_case.Source);
        EXPECT_EQ(error.Description,
                  "<TQError Desc=\"No host callback has been given; call Initialise before route "
                  "queries\" HR=\"E_UNEXPECTED\" />");
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ServiceObjectTest, IdentifiersDifferInTheirFirstGroupOnly) {
    struct Case {
        const char* name;
        const GUID& id;
        DWORD first_group;
    };
    const Case cases[] = {
        {"LIBID_TQMigrationSvcs", LIBID_TQMigrationSvcs, 0x38000000},
        {"IID_ITQMigrationSvcs", IID_ITQMigrationSvcs, 0x38000101},
        {"IID_ITQMigrationCB", IID_ITQMigrationCB, 0x38000102},
        {"IID_ITQMigrationSvcs2", IID_ITQMigrationSvcs2, 0x38000103},
        {"IID_ITQMigrationProgress", IID_ITQMigrationProgress, 0x38000104},
        {"CLSID_TQMigrationSvcs", CLSID_TQMigrationSvcs, 0x38000201},
        {"CLSID_TQMigrationCBDummy", CLSID_TQMigrationCBDummy, 0x38000202},
    };
    const GUID& library = LIBID_TQMigrationSvcs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.id.Data1, c.first_group);
        // With its first group replaced by the library's, the whole identifier must match:
        // 0x38000101 becomes 0x38000000, and the comparison then rests on the other twelve bytes.
        // A copy is changed because c.id refers to the constant itself.
        GUID same_tail = c.id;
        same_tail.Data1 = library.Data1;
        EXPECT_TRUE(IsEqualGUID(same_tail, library));
    }
}

}  // namespace

}  // namespace tq
