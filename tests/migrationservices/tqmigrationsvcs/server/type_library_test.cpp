// The component's type library, as hosts load it from the component's file and from the
// registry, proved equal item by item to the description the component is built with.
#include <gtest/gtest.h>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/comptr.h>

#include "component_support.h"
#include "server/type_library.h"
#include "test_support.h"
#include "typelib_compare.h"

namespace tq {

namespace {

TEST(TypeLibraryTest, TheFilesLibraryIsTheDescription) {
    ComPtr<ITypeLib> library;
    ASSERT_HR(S_OK, LoadTypeLibEx(tq::test::ComponentPath().c_str(), REGKIND_NONE, library.Put()));
    tq::test::ExpectLibraryMatches(library.Get(), ComponentTypeLibrary());
}

TEST(TypeLibraryTest, TheRegisteredLibraryIsTheDescription) {
    tq::test::ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    ASSERT_HR(S_OK, component.RegisterServer());
    {
        ComPtr<ITypeLib> library;
        ASSERT_HR(S_OK, LoadRegTypeLib(LIBID_TQMigrationSvcs, 380, 0, 0x0409, library.Put()));
        tq::test::ExpectLibraryMatches(library.Get(), ComponentTypeLibrary());
    }
    EXPECT_HR(S_OK, component.UnregisterServer());
    ComPtr<ITypeLib> gone;
    EXPECT_TRUE(FAILED(LoadRegTypeLib(LIBID_TQMigrationSvcs, 380, 0, 0x0409, gone.Put())));
}

}  // namespace

}  // namespace tq
