// The registrar: runs a registration script against the classes root, in register or
// unregister mode, with %name% replacements.
//
// The script is a tree of keys:
//     HKCR
//     {
//         NoRemove CLSID
//         {
//             ForceRemove {clsid} = s 'Description'
//             {
//                 InprocServer32 = s '%MODULE%'
//                 {
//                     val ThreadingModel = s 'Apartment'
//                 }
//             }
//         }
//     }
// A key is a word or a quoted name, optionally "= s 'text'" or "= d 'number'" for its default
// value, optionally a block of subkeys and "val name = type 'data'" named values. A key marked
// NoRemove is never deleted; one marked ForceRemove is deleted whole before it is written
// again; one marked Delete is deleted when registering and left alone when unregistering.
// Every other key is written when registering and deleted whole when unregistering.
#pragma once

#include <span>
#include <vector>

#include <tqplatform/oletext.h>

namespace tq {

struct CRegistrarReplacement {
    OleString Name;
    OleString Value;
};

enum class RegistrationMode { Register, Unregister };

// A value as the script gives it: REG_SZ text or a REG_DWORD.
struct CRegistryValue {
    bool IsNumber = false;
    OleString Text;
    DWORD Number = 0;
};

struct CRegistryKey {
    enum class Flag { None, NoRemove, ForceRemove, Delete };
    Flag Removal = Flag::None;
    OleString Name;
    bool HasDefault = false;
    CRegistryValue Default;
    std::vector<std::pair<OleString, CRegistryValue>> Values;
    std::vector<CRegistryKey> Subkeys;
};

// The keys of a script with every replacement made, or E_UNEXPECTED for a script that is not
// well formed (an unknown %name%, a root other than the classes root, an unclosed block ...).
// A replacement is made inside names and texts only, so a value that contains quotes or braces
// never changes the shape of the script.
HRESULT ParseRegistrationScript(OleStringView script,
                                std::span<const CRegistrarReplacement> replacements,
                                std::vector<CRegistryKey>& roots) noexcept;

// Parses the whole script first, so a malformed script writes nothing; then applies it. The
// first failure of the registry ends the run and is returned as an HRESULT.
HRESULT RunRegistrationScript(OleStringView script,
                              std::span<const CRegistrarReplacement> replacements,
                              RegistrationMode mode) noexcept;

}  // namespace tq
