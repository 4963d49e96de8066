// A type library as plain constant data: the library, its types, their functions and the
// parameters of those. On POSIX the platform layer serves ITypeLib and ITypeInfo from such a
// description; on Windows the same description is what the compiled type library is checked
// against, so one text states the library for both targets.
#pragma once

#include <span>

#include "automation.h"

namespace tq::typelib {

// VT_PTR and VT_SAFEARRAY describe what they point at or hold through pointee; VT_USERDEFINED
// names another type of the same library (or IUnknown and IDispatch of the platform).
struct TypeSpec {
    VARTYPE vt = VT_EMPTY;
    const TypeSpec* pointee = nullptr;
    const OLECHAR* user_type = nullptr;
};

struct ParamSpec {
    const OLECHAR* name = nullptr;
    TypeSpec type{};
    USHORT flags = PARAMFLAG_NONE;  // PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FRETVAL ...
};

// A function of an interface: pure virtual, of the standard calling convention, returning an
// HRESULT (only the platform's own IUnknown says otherwise). Its function table slot follows
// those of its base interface, in the order the functions are listed.
struct FunctionSpec {
    MEMBERID id = MEMBERID_NIL;
    const OLECHAR* name = nullptr;
    INVOKEKIND kind = INVOKE_FUNC;
    const OLECHAR* help = nullptr;
    std::span<const ParamSpec> params{};
    TypeSpec result{VT_HRESULT};
    WORD flags = 0;  // FUNCFLAG_*
};

// An interface that a coclass implements, by name, with its IMPLTYPEFLAG_* flags.
struct ImplementedSpec {
    const OLECHAR* name = nullptr;
    INT flags = 0;
};

// An interface (TKIND_INTERFACE, dual when flags hold TYPEFLAG_FDUAL, in which case the library
// lists its dispatch side, as the platform does), a coclass (TKIND_COCLASS) or a record without
// described fields (TKIND_RECORD). flags are the TYPEFLAG_* bits the type is declared with;
// TYPEFLAG_FDISPATCHABLE follows from the base and is not written here.
struct TypeInfoSpec {
    TYPEKIND kind = TKIND_INTERFACE;
    GUID guid{};
    const OLECHAR* name = nullptr;
    const OLECHAR* help = nullptr;
    WORD flags = 0;
    const OLECHAR* base = nullptr;  // interfaces: OLESTR("IDispatch"), OLESTR("IUnknown") ...
    std::span<const FunctionSpec> functions{};
    std::span<const ImplementedSpec> implemented{};  // coclasses
    WORD major = 0;
    WORD minor = 0;
};

struct TypeLibrarySpec {
    GUID guid{};
    const OLECHAR* name = nullptr;
    const OLECHAR* help = nullptr;
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    std::span<const TypeInfoSpec> types{};
};

// The types that parameter lists use most.
namespace types {
inline constexpr TypeSpec kBstr{VT_BSTR};
inline constexpr TypeSpec kBstrPointer{VT_PTR, &kBstr};
inline constexpr TypeSpec kVariantBool{VT_BOOL};
inline constexpr TypeSpec kVariantBoolPointer{VT_PTR, &kVariantBool};
inline constexpr TypeSpec kLong{VT_I4};
inline constexpr TypeSpec kLongPointer{VT_PTR, &kLong};
inline constexpr TypeSpec kVariant{VT_VARIANT};
inline constexpr TypeSpec kVariantPointer{VT_PTR, &kVariant};
inline constexpr TypeSpec kSafeArrayOfVariant{VT_SAFEARRAY, &kVariant};
inline constexpr TypeSpec kSafeArrayOfVariantPointer{VT_PTR, &kSafeArrayOfVariant};
inline constexpr TypeSpec kSafeArrayOfBstr{VT_SAFEARRAY, &kBstr};
inline constexpr TypeSpec kSafeArrayOfBstrPointer{VT_PTR, &kSafeArrayOfBstr};
}  // namespace types

}  // namespace tq::typelib
