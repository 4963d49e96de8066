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
struct TypeDescription {
    VARTYPE vt = VT_EMPTY;
    const TypeDescription* pointee = nullptr;
    const OLECHAR* user_type = nullptr;
};

struct ParamDescription {
    const OLECHAR* name = nullptr;
    TypeDescription type{};
    USHORT flags = PARAMFLAG_NONE;  // PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FRETVAL ...
};

// A function of an interface: pure virtual, of the standard calling convention, returning an
// HRESULT (only the platform's own IUnknown says otherwise). Its function table slot follows
// those of its base interface, in the order the functions are listed.
struct FunctionDescription {
    MEMBERID id = MEMBERID_NIL;
    const OLECHAR* name = nullptr;
    INVOKEKIND kind = INVOKE_FUNC;
    const OLECHAR* help = nullptr;
    std::span<const ParamDescription> params{};
    TypeDescription result{VT_HRESULT};
    WORD flags = 0;  // FUNCFLAG_*
};

// An interface that a coclass implements, by name, with its IMPLTYPEFLAG_* flags.
struct ImplementedDescription {
    const OLECHAR* name = nullptr;
    INT flags = 0;
};

// An interface (TKIND_INTERFACE, dual when flags hold TYPEFLAG_FDUAL, in which case the library
// lists its dispatch side, as the platform does), a coclass (TKIND_COCLASS) or a record without
// described fields (TKIND_RECORD). flags are the TYPEFLAG_* bits the type is declared with;
// TYPEFLAG_FDISPATCHABLE follows from the base and is not written here.
struct TypeInfoDescription {
    TYPEKIND kind = TKIND_INTERFACE;
    GUID guid{};
    const OLECHAR* name = nullptr;
    const OLECHAR* help = nullptr;
    WORD flags = 0;
    const OLECHAR* base = nullptr;  // interfaces: OLESTR("IDispatch"), OLESTR("IUnknown") ...
    std::span<const FunctionDescription> functions{};
    std::span<const ImplementedDescription> implemented{};  // coclasses
    WORD major = 0;
    WORD minor = 0;
};

struct TypeLibraryDescription {
    GUID guid{};
    const OLECHAR* name = nullptr;
    const OLECHAR* help = nullptr;
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    std::span<const TypeInfoDescription> types{};
};

// The types that parameter lists use most.
namespace types {
inline constexpr TypeDescription kBstr{VT_BSTR};
inline constexpr TypeDescription kBstrPointer{VT_PTR, &kBstr};
inline constexpr TypeDescription kVariantBool{VT_BOOL};
inline constexpr TypeDescription kVariantBoolPointer{VT_PTR, &kVariantBool};
inline constexpr TypeDescription kLong{VT_I4};
inline constexpr TypeDescription kLongPointer{VT_PTR, &kLong};
inline constexpr TypeDescription kVariant{VT_VARIANT};
inline constexpr TypeDescription kVariantPointer{VT_PTR, &kVariant};
inline constexpr TypeDescription kSafeArrayOfVariant{VT_SAFEARRAY, &kVariant};
inline constexpr TypeDescription kSafeArrayOfVariantPointer{VT_PTR, &kSafeArrayOfVariant};
inline constexpr TypeDescription kSafeArrayOfBstr{VT_SAFEARRAY, &kBstr};
inline constexpr TypeDescription kSafeArrayOfBstrPointer{VT_PTR, &kSafeArrayOfBstr};
}  // namespace types

}  // namespace tq::typelib
