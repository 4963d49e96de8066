// TEMPORARY stand-in until the platform branch lands.
#pragma once
#include <span>
#include "automation.h"
namespace tq::typelib {
struct TypeSpec { VARTYPE vt; const TypeSpec* pointee = nullptr; const OLECHAR* user_type = nullptr; };
struct ParamSpec { const OLECHAR* name; TypeSpec type; USHORT flags; };
struct FunctionSpec { MEMBERID id; const OLECHAR* name; INVOKEKIND kind; const OLECHAR* help; std::span<const ParamSpec> params; };
struct ImplementedSpec { const OLECHAR* name; INT flags; };
struct TypeInfoSpec { TYPEKIND kind; GUID guid; const OLECHAR* name; const OLECHAR* help; WORD flags; const OLECHAR* base; std::span<const FunctionSpec> functions; std::span<const ImplementedSpec> implemented; };
struct TypeLibrarySpec { GUID guid; const OLECHAR* name; const OLECHAR* help; WORD major; WORD minor; LCID lcid; std::span<const TypeInfoSpec> types; };
}
