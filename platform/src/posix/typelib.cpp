// ITypeLib and ITypeInfo served from a plain-data description, the platform's own library of
// IUnknown and IDispatch, and how libraries are published by modules and loaded from a path.
#include "tqplatform/automation.h"
#include "tqplatform/bstr.h"
#include "tqplatform/comptr.h"
#include "tqplatform/oletext.h"
#include "tqplatform/typelib_publish.h"

#include "dispatch_call.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace tlb = tq::typelib;

// Handles of types in the platform's own library carry this bit, so that a handle found in any
// description (an inherited IUnknown function names GUID) resolves from every library.
constexpr HREFTYPE kBuiltinReference = 0x40000000;
constexpr WORD kPointerSize = sizeof(void*);

bool IsDual(const tlb::TypeInfoDescription& type) {
    return type.kind == TKIND_INTERFACE && (type.flags & TYPEFLAG_FDUAL) != 0;
}

bool SameName(const OLECHAR* left, const OLECHAR* right) {
    return left != nullptr && right != nullptr &&
           tq::EqualsIgnoringAsciiCase(OleStringView(left), OleStringView(right));
}

// Parameters that a caller of IDispatch::Invoke supplies: neither the return value nor the
// locale, which the dispatcher supplies itself.
bool IsVisible(const tlb::ParamDescription& param) {
    return (param.flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) == 0;
}

// ----- The platform's own library -----------------------------------------------------------

// Standard OLE types as the platform's own library names them, with the member identifiers it
// gives them; GUID, DISPPARAMS and EXCEPINFO are listed without their fields.
namespace builtin {
constexpr tlb::TypeDescription kGuid{VT_USERDEFINED, nullptr, OLESTR("GUID")};
constexpr tlb::TypeDescription kGuidPointer{VT_PTR, &kGuid};
constexpr tlb::TypeDescription kVoid{VT_VOID};
constexpr tlb::TypeDescription kVoidPointer{VT_PTR, &kVoid};
constexpr tlb::TypeDescription kVoidPointerPointer{VT_PTR, &kVoidPointer};
constexpr tlb::TypeDescription kUint{VT_UINT};
constexpr tlb::TypeDescription kUintPointer{VT_PTR, &kUint};
constexpr tlb::TypeDescription kChar{VT_I1};
constexpr tlb::TypeDescription kCharPointer{VT_PTR, &kChar};
constexpr tlb::TypeDescription kCharPointerPointer{VT_PTR, &kCharPointer};
constexpr tlb::TypeDescription kLong{VT_I4};
constexpr tlb::TypeDescription kLongPointer{VT_PTR, &kLong};
constexpr tlb::TypeDescription kDispParams{VT_USERDEFINED, nullptr, OLESTR("DISPPARAMS")};
constexpr tlb::TypeDescription kDispParamsPointer{VT_PTR, &kDispParams};
constexpr tlb::TypeDescription kExcepInfo{VT_USERDEFINED, nullptr, OLESTR("EXCEPINFO")};
constexpr tlb::TypeDescription kExcepInfoPointer{VT_PTR, &kExcepInfo};

constexpr tlb::ParamDescription kQueryInterface[] = {
    {OLESTR("riid"), kGuidPointer, PARAMFLAG_FIN},
    {OLESTR("ppvObj"), kVoidPointerPointer, PARAMFLAG_FOUT},
};
constexpr tlb::ParamDescription kGetTypeInfoCount[] = {
    {OLESTR("pctinfo"), kUintPointer, PARAMFLAG_FOUT},
};
constexpr tlb::ParamDescription kGetTypeInfo[] = {
    {OLESTR("itinfo"), {VT_UINT}, PARAMFLAG_FIN},
    {OLESTR("lcid"), {VT_UI4}, PARAMFLAG_FIN},
    {OLESTR("pptinfo"), kVoidPointerPointer, PARAMFLAG_FOUT},
};
constexpr tlb::ParamDescription kGetIDsOfNames[] = {
    {OLESTR("riid"), kGuidPointer, PARAMFLAG_FIN},
    {OLESTR("rgszNames"), kCharPointerPointer, PARAMFLAG_FIN},
    {OLESTR("cNames"), {VT_UINT}, PARAMFLAG_FIN},
    {OLESTR("lcid"), {VT_UI4}, PARAMFLAG_FIN},
    {OLESTR("rgdispid"), kLongPointer, PARAMFLAG_FOUT},
};
constexpr tlb::ParamDescription kInvoke[] = {
    {OLESTR("dispidMember"), {VT_I4}, PARAMFLAG_FIN},
    {OLESTR("riid"), kGuidPointer, PARAMFLAG_FIN},
    {OLESTR("lcid"), {VT_UI4}, PARAMFLAG_FIN},
    {OLESTR("wFlags"), {VT_UI2}, PARAMFLAG_FIN},
    {OLESTR("pdispparams"), kDispParamsPointer, PARAMFLAG_FIN},
    {OLESTR("pvarResult"), tlb::types::kVariantPointer, PARAMFLAG_FOUT},
    {OLESTR("pexcepinfo"), kExcepInfoPointer, PARAMFLAG_FOUT},
    {OLESTR("puArgErr"), kUintPointer, PARAMFLAG_FOUT},
};

constexpr tlb::FunctionDescription kUnknownFunctions[] = {
    {.id = 0x60000000,
     .name = OLESTR("QueryInterface"),
     .params = kQueryInterface,
     .flags = FUNCFLAG_FRESTRICTED},
    {.id = 0x60000001, .name = OLESTR("AddRef"), .result = {VT_UI4}, .flags = FUNCFLAG_FRESTRICTED},
    {.id = 0x60000002,
     .name = OLESTR("Release"),
     .result = {VT_UI4},
     .flags = FUNCFLAG_FRESTRICTED},
};
constexpr tlb::FunctionDescription kDispatchFunctions[] = {
    {.id = 0x60010000,
     .name = OLESTR("GetTypeInfoCount"),
     .params = kGetTypeInfoCount,
     .flags = FUNCFLAG_FRESTRICTED},
    {.id = 0x60010001,
     .name = OLESTR("GetTypeInfo"),
     .params = kGetTypeInfo,
     .flags = FUNCFLAG_FRESTRICTED},
    {.id = 0x60010002,
     .name = OLESTR("GetIDsOfNames"),
     .params = kGetIDsOfNames,
     .flags = FUNCFLAG_FRESTRICTED},
    {.id = 0x60010003, .name = OLESTR("Invoke"), .params = kInvoke, .flags = FUNCFLAG_FRESTRICTED},
};

constexpr tlb::TypeInfoDescription kTypes[] = {
    {.kind = TKIND_RECORD, .name = OLESTR("GUID")},
    {.kind = TKIND_RECORD, .name = OLESTR("DISPPARAMS")},
    {.kind = TKIND_RECORD, .name = OLESTR("EXCEPINFO")},
    {.kind = TKIND_INTERFACE,
     .guid = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
     .name = OLESTR("IUnknown"),
     .flags = TYPEFLAG_FHIDDEN,
     .functions = kUnknownFunctions},
    {.kind = TKIND_INTERFACE,
     .guid = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
     .name = OLESTR("IDispatch"),
     .flags = TYPEFLAG_FRESTRICTED,
     .base = OLESTR("IUnknown"),
     .functions = kDispatchFunctions},
};

constexpr tlb::TypeLibraryDescription kLibrary{
    .guid = {0x00020430, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    .name = OLESTR("stdole"),
    .help = OLESTR("OLE Automation"),
    .major = 2,
    .minor = 0,
    .lcid = 0,
    .types = kTypes,
};
}  // namespace builtin

// ----- Allocations handed to callers --------------------------------------------------------

// TYPEATTR, FUNCDESC and TLIBATTR are each one block of the C heap that the matching Release
// call frees.
template <class T>
T* AllocateCleared(std::size_t size) {
    void* block = std::calloc(1, size);
    return static_cast<T*>(block);
}

std::size_t RoundUp(std::size_t size) {
    constexpr std::size_t kAlignment = alignof(std::max_align_t);
    return (size + kAlignment - 1) / kAlignment * kAlignment;
}

// How many TYPEDESC nodes a type needs beyond the one that holds it.
std::size_t NestedNodes(const tlb::TypeDescription& type) {
    std::size_t count = 0;
    for (const tlb::TypeDescription* node = &type;
         (node->vt == VT_PTR || node->vt == VT_SAFEARRAY) && node->pointee != nullptr;
         node = node->pointee) {
        ++count;
    }
    return count;
}

HRESULT CopyText(const OLECHAR* text, BSTR* target) {
    if (target == nullptr) {
        return S_OK;
    }
    *target = nullptr;
    if (text == nullptr) {
        return S_OK;
    }
    *target = SysAllocString(text);
    return *target == nullptr ? E_OUTOFMEMORY : S_OK;
}

class TypeLibrary;
class TypeInfo;

// One entry of a type's method table: the function, the interface that declares it and its
// slot in the function table of that interface.
struct Member {
    const tlb::FunctionDescription* function;
    const TypeInfo* declared_by;
    WORD slot;
};

class TypeInfo final : public ITypeInfo {
  public:
    TypeInfo(TypeLibrary& library, const tlb::TypeInfoDescription& type, TYPEKIND kind, UINT index,
             HREFTYPE self) noexcept
        : library_(library), type_(type), kind_(kind), index_(index), self_(self) {}
    TypeInfo(const TypeInfo&) = delete;
    TypeInfo& operator=(const TypeInfo&) = delete;
    ~TypeInfo() = default;

    // The library owns its type descriptions; their references are the library's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                       UINT* pcNames) override;
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                            MEMBERID* pMemId) override;
    HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                               BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                               BSTR* pBstrHelpFile) override;
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                          BSTR* pBstrName, WORD* pwOrdinal) override;
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind,
                                              PVOID* ppv) override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             PVOID* ppvObj) override;
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) override;
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) override;

    const tlb::TypeInfoDescription& Outline() const { return type_; }
    TYPEKIND Kind() const { return kind_; }
    TypeLibrary& Library() const { return library_; }
    HREFTYPE Self() const { return self_; }
    const std::vector<Member>& Members() const { return members_; }
    bool Dispatchable() const { return dispatchable_; }
    // The dispatch side of a dual interface describes its members as IDispatch sees them.
    bool DispatchForm() const { return kind_ == TKIND_DISPATCH; }

    // Filled while the library is built.
    const TypeInfo* base_ = nullptr;  // interfaces: the interface side of the base
    WORD slots_ = 0;                  // interfaces: the size of the function table in slots
    bool dispatchable_ = false;
    std::vector<Member> members_;
    std::vector<HREFTYPE> implemented_;
    std::vector<INT> implemented_flags_;
    std::optional<HREFTYPE> partner_;

  private:
    // The member with memid, looked for up the base chain as Invoke and GetIDsOfNames do.
    const Member* FindMember(MEMBERID memid, WORD invoke_flags) const;
    const Member* FindMemberNamed(const OLECHAR* name) const;
    HRESULT BuildFuncDesc(const Member& member, FUNCDESC** result) const;

    TypeLibrary& library_;
    const tlb::TypeInfoDescription& type_;
    TYPEKIND kind_;
    UINT index_;
    HREFTYPE self_;
};

class TypeLibrary final : public ITypeLib, public tq::detail::NamedTypes {
  public:
    // A library without references yet; Build checks the description and links its types.
    TypeLibrary(const tlb::TypeLibraryDescription& library, void* module_handle,
                bool builtin) noexcept
        : outline_(library), module_handle_(module_handle), builtin_(builtin) {}
    TypeLibrary(const TypeLibrary&) = delete;
    TypeLibrary& operator=(const TypeLibrary&) = delete;
    // The type descriptions go before the module that holds their description is let go.
    virtual ~TypeLibrary() {
        infos_.clear();
        if (module_handle_ != nullptr) {
            dlclose(module_handle_);
        }
    }

    HRESULT Build();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeLib)) {
            *ppvObject = static_cast<ITypeLib*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return count_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG remaining = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        // The platform's own library lives as long as the process.
        if (remaining == 0 && !builtin_) {
            delete this;
        }
        return remaining;
    }

    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return static_cast<UINT>(listed_.size()); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
        if (ppTInfo == nullptr) {
            return E_INVALIDARG;
        }
        *ppTInfo = nullptr;
        if (index >= listed_.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *ppTInfo = listed_[index];
        (*ppTInfo)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
        if (pTKind == nullptr) {
            return E_INVALIDARG;
        }
        if (index >= listed_.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *pTKind = listed_[index]->Kind();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
        if (ppTinfo == nullptr) {
            return E_INVALIDARG;
        }
        *ppTinfo = nullptr;
        for (TypeInfo* info : listed_) {
            if (info->Kind() != TKIND_RECORD && IsEqualGUID(info->Outline().guid, guid)) {
                *ppTinfo = info;
                info->AddRef();
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override {
        if (ppTLibAttr == nullptr) {
            return E_INVALIDARG;
        }
        auto* attributes = AllocateCleared<TLIBATTR>(sizeof(TLIBATTR));
        if (attributes == nullptr) {
            *ppTLibAttr = nullptr;
            return E_OUTOFMEMORY;
        }
        attributes->guid = outline_.guid;
        attributes->lcid = outline_.lcid;
        // Pointers are 64 bits wide on every POSIX target the layer is built for.
        attributes->syskind = SYS_WIN64;
        attributes->wMajorVerNum = outline_.major;
        attributes->wMinorVerNum = outline_.minor;
        attributes->wLibFlags = module_handle_ != nullptr ? LIBFLAG_FHASDISKIMAGE : 0;
        *ppTLibAttr = attributes;
        return S_OK;
    }
    // Binding by name is not served; hosts look members up through ITypeInfo.
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override {
        if (ppTComp != nullptr) {
            *ppTComp = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                               DWORD* pdwHelpContext,
                                               BSTR* pBstrHelpFile) override {
        const OLECHAR* name = nullptr;
        const OLECHAR* help = nullptr;
        if (index == -1) {
            name = outline_.name;
            help = outline_.help;
        } else if (index >= 0 && static_cast<std::size_t>(index) < listed_.size()) {
            name = listed_[static_cast<std::size_t>(index)]->Outline().name;
            help = listed_[static_cast<std::size_t>(index)]->Outline().help;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        return Document(name, help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    }
    HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG /*lHashVal*/,
                                     BOOL* pfName) override {
        if (szNameBuf == nullptr || pfName == nullptr) {
            return E_INVALIDARG;
        }
        *pfName = FALSE;
        for (TypeInfo* info : listed_) {
            if (const OLECHAR* stored = StoredName(*info, szNameBuf); stored != nullptr) {
                // The caller's text takes the spelling of the library.
                std::char_traits<OLECHAR>::copy(szNameBuf, stored, tq::OleLength(stored));
                *pfName = TRUE;
                return S_OK;
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG /*lHashVal*/, ITypeInfo** ppTInfo,
                                       MEMBERID* rgMemId, USHORT* pcFound) override {
        if (szNameBuf == nullptr || ppTInfo == nullptr || rgMemId == nullptr ||
            pcFound == nullptr || *pcFound == 0) {
            return E_INVALIDARG;
        }
        USHORT found = 0;
        for (TypeInfo* info : listed_) {
            if (found == *pcFound) {
                break;
            }
            const OLECHAR* stored = StoredName(*info, szNameBuf);
            if (stored == nullptr) {
                continue;
            }
            MEMBERID memid = MEMBERID_NIL;
            for (const tlb::FunctionDescription& function : info->Outline().functions) {
                if (stored == function.name) {
                    memid = function.id;
                    break;
                }
            }
            std::char_traits<OLECHAR>::copy(szNameBuf, stored, tq::OleLength(stored));
            ppTInfo[found] = info;
            info->AddRef();
            rgMemId[found] = memid;
            ++found;
        }
        *pcFound = found;
        return S_OK;
    }
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { std::free(pTLibAttr); }

    bool InterfaceOf(const OLECHAR* name, IID& iid, bool& dispatchable) const override {
        const TypeInfo* info = InterfaceNamed(name);
        if (info == nullptr) {
            return false;
        }
        iid = info->Outline().guid;
        dispatchable = info->Dispatchable();
        return true;
    }

    const tlb::TypeLibraryDescription& Outline() const { return outline_; }
    bool IsBuiltin() const { return builtin_; }

    // The handle that stands for the type of that name, in this library or the platform's.
    std::optional<HREFTYPE> ReferenceTo(const OLECHAR* name) const;
    // The interface side of the interface of that name, in this library or the platform's.
    const TypeInfo* InterfaceNamed(const OLECHAR* name) const;
    TypeInfo* Resolve(HREFTYPE reference) const;

    static HRESULT Document(const OLECHAR* name, const OLECHAR* help, BSTR* pBstrName,
                            BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
        if (pBstrName != nullptr) {
            *pBstrName = nullptr;
        }
        if (pBstrDocString != nullptr) {
            *pBstrDocString = nullptr;
        }
        if (pBstrHelpFile != nullptr) {
            *pBstrHelpFile = nullptr;
        }
        if (pdwHelpContext != nullptr) {
            *pdwHelpContext = 0;
        }
        HRESULT hr = CopyText(name, pBstrName);
        if (SUCCEEDED(hr)) {
            hr = CopyText(help, pBstrDocString);
        }
        if (FAILED(hr) && pBstrName != nullptr) {
            SysFreeString(*pBstrName);
            *pBstrName = nullptr;
        }
        return hr;
    }

  private:
    // The library's spelling of a type name or of a function name of the type.
    static const OLECHAR* StoredName(const TypeInfo& info, const OLECHAR* name) {
        if (SameName(info.Outline().name, name)) {
            return info.Outline().name;
        }
        for (const tlb::FunctionDescription& function : info.Outline().functions) {
            if (SameName(function.name, name)) {
                return function.name;
            }
        }
        return nullptr;
    }
    HRESULT LinkInterface(TypeInfo& info, std::vector<int>& state);

    const tlb::TypeLibraryDescription& outline_;
    void* module_handle_;
    bool builtin_;
    std::atomic<ULONG> count_{1};
    std::vector<std::unique_ptr<TypeInfo>> infos_;  // every description, partners included
    std::vector<TypeInfo*> listed_;                 // one for each described type
    std::vector<TypeInfo*> interface_sides_;        // the interface side of each, or null
};

TypeLibrary& BuiltinLibrary() {
    // Never freed: type descriptions of every library refer to it for as long as they live.
    static TypeLibrary* library = [] {
        auto* created = new TypeLibrary(builtin::kLibrary, nullptr, true);
        if (FAILED(created->Build())) {
            std::abort();
        }
        return created;
    }();
    return *library;
}

std::optional<HREFTYPE> TypeLibrary::ReferenceTo(const OLECHAR* name) const {
    for (TypeInfo* info : listed_) {
        if (SameName(info->Outline().name, name)) {
            return builtin_ ? (info->Self() | kBuiltinReference) : info->Self();
        }
    }
    if (builtin_) {
        return std::nullopt;
    }
    return BuiltinLibrary().ReferenceTo(name);
}

const TypeInfo* TypeLibrary::InterfaceNamed(const OLECHAR* name) const {
    for (std::size_t index = 0; index < listed_.size(); ++index) {
        if (interface_sides_[index] != nullptr && SameName(listed_[index]->Outline().name, name)) {
            return interface_sides_[index];
        }
    }
    if (builtin_) {
        return nullptr;
    }
    return BuiltinLibrary().InterfaceNamed(name);
}

TypeInfo* TypeLibrary::Resolve(HREFTYPE reference) const {
    if ((reference & kBuiltinReference) != 0 && !builtin_) {
        return BuiltinLibrary().Resolve(reference);
    }
    HREFTYPE index = reference & ~kBuiltinReference;
    return index < infos_.size() ? infos_[index].get() : nullptr;
}

// Function table sizes depend on the base, so bases are linked first; state marks types in
// progress (1) and done (2) to refuse a description whose interfaces derive from each other.
HRESULT TypeLibrary::LinkInterface(TypeInfo& info, std::vector<int>& state) {
    std::size_t position = 0;
    for (std::size_t index = 0; index < infos_.size(); ++index) {
        if (infos_[index].get() == &info) {
            position = index;
        }
    }
    if (state[position] == 2) {
        return S_OK;
    }
    if (state[position] == 1) {
        return E_INVALIDARG;
    }
    state[position] = 1;
    WORD base_slots = 0;
    if (info.Outline().base != nullptr) {
        const TypeInfo* base = InterfaceNamed(info.Outline().base);
        if (base == nullptr) {
            return E_INVALIDARG;
        }
        if (&base->Library() == this) {
            HRESULT hr = LinkInterface(const_cast<TypeInfo&>(*base), state);
            if (FAILED(hr)) {
                return hr;
            }
        }
        info.base_ = base;
        base_slots = base->slots_;
        info.dispatchable_ = base->dispatchable_ || IsEqualIID(base->Outline().guid, IID_IDispatch);
        std::optional<HREFTYPE> reference = &base->Library() == this
                                                ? std::optional<HREFTYPE>(base->Self())
                                                : ReferenceTo(info.Outline().base);
        if (!reference) {
            return E_INVALIDARG;
        }
        info.implemented_.push_back(*reference);
        info.implemented_flags_.push_back(0);
    }
    std::size_t slots = base_slots + info.Outline().functions.size();
    if (slots > SHRT_MAX / kPointerSize) {
        return E_INVALIDARG;
    }
    info.slots_ = static_cast<WORD>(slots);
    WORD slot = base_slots;
    for (const tlb::FunctionDescription& function : info.Outline().functions) {
        info.members_.push_back(Member{&function, &info, slot++});
    }
    state[position] = 2;
    return S_OK;
}

HRESULT TypeLibrary::Build() {
    try {
        for (const tlb::TypeInfoDescription& type : outline_.types) {
            if (type.name == nullptr || (type.kind != TKIND_INTERFACE &&
                                         type.kind != TKIND_COCLASS && type.kind != TKIND_RECORD)) {
                return E_INVALIDARG;
            }
            auto index = static_cast<UINT>(listed_.size());
            auto self = static_cast<HREFTYPE>(infos_.size());
            TYPEKIND listed_kind = IsDual(type) ? TKIND_DISPATCH : type.kind;
            infos_.push_back(std::make_unique<TypeInfo>(*this, type, listed_kind, index, self));
            listed_.push_back(infos_.back().get());
            interface_sides_.push_back(nullptr);
            if (type.kind == TKIND_INTERFACE) {
                TypeInfo* interface_side = listed_.back();
                if (IsDual(type)) {
                    auto partner = static_cast<HREFTYPE>(infos_.size());
                    infos_.push_back(
                        std::make_unique<TypeInfo>(*this, type, TKIND_INTERFACE, index, partner));
                    interface_side = infos_.back().get();
                    listed_.back()->partner_ = partner;
                    interface_side->partner_ = self;
                }
                interface_sides_.back() = interface_side;
            }
        }
        std::vector<int> state(infos_.size(), 0);
        for (TypeInfo* interface_side : interface_sides_) {
            if (interface_side != nullptr) {
                HRESULT hr = LinkInterface(*interface_side, state);
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
        for (std::size_t index = 0; index < listed_.size(); ++index) {
            TypeInfo& info = *listed_[index];
            const tlb::TypeInfoDescription& type = info.Outline();
            if (info.Kind() == TKIND_DISPATCH) {
                // The dispatch side lists every function of the chain, IUnknown's first, and
                // derives from IDispatch itself.
                std::vector<const TypeInfo*> chain;
                for (const TypeInfo* link = interface_sides_[index]; link != nullptr;
                     link = link->base_) {
                    chain.insert(chain.begin(), link);
                }
                for (const TypeInfo* link : chain) {
                    info.members_.insert(info.members_.end(), link->members_.begin(),
                                         link->members_.end());
                }
                std::optional<HREFTYPE> dispatch = ReferenceTo(OLESTR("IDispatch"));
                if (!dispatch || !interface_sides_[index]->dispatchable_) {
                    return E_INVALIDARG;
                }
                info.implemented_.push_back(*dispatch);
                info.implemented_flags_.push_back(0);
                info.dispatchable_ = true;
                info.slots_ = BuiltinLibrary().InterfaceNamed(OLESTR("IDispatch"))->slots_;
            } else if (info.Kind() == TKIND_COCLASS) {
                for (const tlb::ImplementedDescription& implemented : type.implemented) {
                    std::optional<HREFTYPE> reference = ReferenceTo(implemented.name);
                    if (!reference) {
                        return E_INVALIDARG;
                    }
                    info.implemented_.push_back(*reference);
                    info.implemented_flags_.push_back(implemented.flags);
                }
            }
            // Every named parameter type must be found when descriptions are handed out.
            for (const tlb::FunctionDescription& function : type.functions) {
                auto named = [this](const tlb::TypeDescription& root) {
                    for (const tlb::TypeDescription* node = &root; node != nullptr;
                         node = node->pointee) {
                        if (node->vt == VT_USERDEFINED && !ReferenceTo(node->user_type)) {
                            return false;
                        }
                    }
                    return true;
                };
                if (!named(function.result)) {
                    return E_INVALIDARG;
                }
                for (const tlb::ParamDescription& param : function.params) {
                    if (!named(param.type)) {
                        return E_INVALIDARG;
                    }
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ----- ITypeInfo ----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE TypeInfo::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeInfo)) {
        *ppvObject = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TypeInfo::AddRef() {
    return library_.AddRef();
}

ULONG STDMETHODCALLTYPE TypeInfo::Release() {
    return library_.Release();
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
    if (ppTypeAttr == nullptr) {
        return E_INVALIDARG;
    }
    auto* attributes = AllocateCleared<TYPEATTR>(sizeof(TYPEATTR));
    *ppTypeAttr = attributes;
    if (attributes == nullptr) {
        return E_OUTOFMEMORY;
    }
    attributes->guid = type_.guid;
    attributes->lcid = library_.Outline().lcid;
    attributes->memidConstructor = MEMBERID_NIL;
    attributes->memidDestructor = MEMBERID_NIL;
    attributes->typekind = kind_;
    attributes->cFuncs = static_cast<WORD>(members_.size());
    attributes->cImplTypes = static_cast<WORD>(implemented_.size());
    if (kind_ != TKIND_RECORD) {
        attributes->cbSizeInstance = kPointerSize;
        attributes->cbAlignment = kPointerSize;
    }
    if (kind_ == TKIND_INTERFACE || kind_ == TKIND_DISPATCH) {
        attributes->cbSizeVft = static_cast<WORD>(slots_ * kPointerSize);
    }
    // The function-table side of a dual interface is marked for automation as well, as the
    // platform's compiled libraries mark it.
    const bool dual_table_side = kind_ == TKIND_INTERFACE && (type_.flags & TYPEFLAG_FDUAL) != 0;
    attributes->wTypeFlags =
        static_cast<WORD>(type_.flags | (dispatchable_ ? TYPEFLAG_FDISPATCHABLE : 0) |
                          (dual_table_side ? TYPEFLAG_FOLEAUTOMATION : 0));
    attributes->wMajorVerNum = type_.major;
    attributes->wMinorVerNum = type_.minor;
    attributes->tdescAlias.vt = VT_EMPTY;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetTypeComp(ITypeComp** ppTComp) {
    // Binding by name is not served; hosts look members up through GetIDsOfNames.
    if (ppTComp != nullptr) {
        *ppTComp = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT TypeInfo::BuildFuncDesc(const Member& member, FUNCDESC** result) const {
    const tlb::FunctionDescription& function = *member.function;
    const TypeLibrary& owner = member.declared_by->Library();
    bool dispatch_form = DispatchForm();

    // The dispatch form leaves out what the dispatcher supplies and returns the value of the
    // [retval] parameter where the function returns an HRESULT.
    std::vector<const tlb::ParamDescription*> params;
    const tlb::TypeDescription* returns = &function.result;
    static constexpr tlb::TypeDescription kVoid{VT_VOID};
    if (dispatch_form && function.result.vt == VT_HRESULT) {
        returns = &kVoid;
    }
    for (const tlb::ParamDescription& param : function.params) {
        if (!dispatch_form || IsVisible(param)) {
            params.push_back(&param);
        } else if ((param.flags & PARAMFLAG_FRETVAL) != 0 && function.result.vt == VT_HRESULT &&
                   param.type.vt == VT_PTR && param.type.pointee != nullptr) {
            returns = param.type.pointee;
        }
    }
    std::size_t nodes = NestedNodes(*returns);
    for (const tlb::ParamDescription* param : params) {
        nodes += NestedNodes(param->type);
    }
    std::size_t params_offset = RoundUp(sizeof(FUNCDESC));
    std::size_t nodes_offset = params_offset + RoundUp(params.size() * sizeof(ELEMDESC));
    auto* block = AllocateCleared<unsigned char>(nodes_offset + nodes * sizeof(TYPEDESC));
    if (block == nullptr) {
        return E_OUTOFMEMORY;
    }
    auto* desc = reinterpret_cast<FUNCDESC*>(block);
    auto* elements = reinterpret_cast<ELEMDESC*>(block + params_offset);
    auto* pool = reinterpret_cast<TYPEDESC*>(block + nodes_offset);
    auto fill = [&owner, &pool](const tlb::TypeDescription& type, TYPEDESC& target) {
        TYPEDESC* into = &target;
        for (const tlb::TypeDescription* node = &type; node != nullptr; node = node->pointee) {
            into->vt = node->vt;
            if (node->vt == VT_USERDEFINED) {
                into->hreftype = owner.ReferenceTo(node->user_type).value_or(0);
                break;
            }
            if ((node->vt != VT_PTR && node->vt != VT_SAFEARRAY) || node->pointee == nullptr) {
                break;
            }
            into->lptdesc = pool++;
            into = into->lptdesc;
        }
    };
    desc->memid = function.id;
    desc->lprgelemdescParam = params.empty() ? nullptr : elements;
    desc->funckind = dispatch_form ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    desc->invkind = function.kind;
    desc->callconv = CC_STDCALL;
    desc->cParams = static_cast<SHORT>(params.size());
    desc->oVft = static_cast<SHORT>(member.slot * kPointerSize);
    desc->wFuncFlags = function.flags;
    fill(*returns, desc->elemdescFunc.tdesc);
    for (std::size_t index = 0; index < params.size(); ++index) {
        fill(params[index]->type, elements[index].tdesc);
        elements[index].paramdesc.wParamFlags = params[index]->flags;
    }
    *result = desc;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
    if (ppFuncDesc == nullptr) {
        return E_INVALIDARG;
    }
    *ppFuncDesc = nullptr;
    if (index >= members_.size()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    return BuildFuncDesc(members_[index], ppFuncDesc);
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetVarDesc(UINT /*index*/, VARDESC** ppVarDesc) {
    // The descriptions hold no data members.
    if (ppVarDesc == nullptr) {
        return E_INVALIDARG;
    }
    *ppVarDesc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
}

const Member* TypeInfo::FindMember(MEMBERID memid, WORD invoke_flags) const {
    for (const TypeInfo* link = this; link != nullptr; link = link->base_) {
        for (const Member& member : link->members_) {
            if (member.function->id == memid &&
                (invoke_flags == 0 || (member.function->kind & invoke_flags) != 0)) {
                return &member;
            }
        }
        if (link->DispatchForm()) {
            break;
        }
    }
    return nullptr;
}

const Member* TypeInfo::FindMemberNamed(const OLECHAR* name) const {
    for (const TypeInfo* link = this; link != nullptr; link = link->base_) {
        for (const Member& member : link->members_) {
            if (SameName(member.function->name, name)) {
                return &member;
            }
        }
        if (link->DispatchForm()) {
            break;
        }
    }
    return nullptr;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                             UINT* pcNames) {
    if (rgBstrNames == nullptr || pcNames == nullptr) {
        return E_INVALIDARG;
    }
    *pcNames = 0;
    const Member* member = FindMember(memid, 0);
    if (member == nullptr) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    std::vector<const OLECHAR*> names{member->function->name};
    for (const tlb::ParamDescription& param : member->function->params) {
        if (!DispatchForm() || IsVisible(param)) {
            names.push_back(param.name);
        }
    }
    UINT count = 0;
    for (; count < cMaxNames && count < names.size(); ++count) {
        HRESULT hr = CopyText(names[count], &rgBstrNames[count]);
        if (FAILED(hr)) {
            for (UINT done = 0; done < count; ++done) {
                SysFreeString(rgBstrNames[done]);
                rgBstrNames[done] = nullptr;
            }
            return hr;
        }
    }
    *pcNames = count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
    if (pRefType == nullptr) {
        return E_INVALIDARG;
    }
    // -1 (as an unsigned index) crosses between the two sides of a dual interface.
    if (index == static_cast<UINT>(-1)) {
        if (!partner_) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *pRefType = *partner_;
        return S_OK;
    }
    if (index >= implemented_.size()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *pRefType = implemented_[index];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
    if (pImplTypeFlags == nullptr) {
        return E_INVALIDARG;
    }
    if (index >= implemented_flags_.size()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *pImplTypeFlags = implemented_flags_[index];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                                  MEMBERID* pMemId) {
    if (rgszNames == nullptr || pMemId == nullptr || cNames == 0) {
        return E_INVALIDARG;
    }
    for (UINT index = 0; index < cNames; ++index) {
        pMemId[index] = DISPID_UNKNOWN;
    }
    const Member* member = FindMemberNamed(rgszNames[0]);
    if (member == nullptr) {
        return DISP_E_UNKNOWNNAME;
    }
    pMemId[0] = member->function->id;
    // The other names are parameters, numbered by their place among those a caller passes.
    HRESULT hr{S_OK};
    for (UINT index = 1; index < cNames; ++index) {
        DISPID position = 0;
        for (const tlb::ParamDescription& param : member->function->params) {
            if (DispatchForm() && !IsVisible(param)) {
                continue;
            }
            if (SameName(param.name, rgszNames[index])) {
                pMemId[index] = position;
                break;
            }
            ++position;
        }
        if (pMemId[index] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE TypeInfo::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                           EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    if (pvInstance == nullptr || pDispParams == nullptr) {
        return E_INVALIDARG;
    }
    constexpr WORD kCallKinds =
        DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    if ((wFlags & kCallKinds) == 0) {
        return E_INVALIDARG;
    }
    // INVOKE_FUNC and the property kinds have the values of the DISPATCH_ flags, so a caller
    // that asks for a method or a property get (as scripts do) finds either.
    const Member* member = FindMember(memid, static_cast<WORD>(wFlags & kCallKinds));
    if (member == nullptr) {
        return DISP_E_MEMBERNOTFOUND;
    }
    tq::detail::CallableFunction callable;
    callable.outline = member->function;
    callable.vtable_offset = static_cast<ULONG_PTR>(member->slot) * kPointerSize;
    callable.lcid = library_.Outline().lcid;
    callable.types = &member->declared_by->Library();
    return tq::detail::InvokeFunction(pvInstance, callable, wFlags, pDispParams, pVarResult,
                                      pExcepInfo, puArgErr);
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                                     BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                                     BSTR* pBstrHelpFile) {
    if (memid == MEMBERID_NIL) {
        return TypeLibrary::Document(type_.name, type_.help, pBstrName, pBstrDocString,
                                     pdwHelpContext, pBstrHelpFile);
    }
    const Member* member = FindMember(memid, 0);
    if (member == nullptr) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    return TypeLibrary::Document(member->function->name, member->function->help, pBstrName,
                                 pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetDllEntry(MEMBERID /*memid*/, INVOKEKIND /*invKind*/,
                                                BSTR* pBstrDllName, BSTR* pBstrName,
                                                WORD* pwOrdinal) {
    // Only module descriptions have entry points, and these never describe modules.
    if (pBstrDllName != nullptr) {
        *pBstrDllName = nullptr;
    }
    if (pBstrName != nullptr) {
        *pBstrName = nullptr;
    }
    if (pwOrdinal != nullptr) {
        *pwOrdinal = 0;
    }
    return TYPE_E_BADMODULEKIND;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
    if (ppTInfo == nullptr) {
        return E_INVALIDARG;
    }
    *ppTInfo = library_.Resolve(hRefType);
    if (*ppTInfo == nullptr) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    (*ppTInfo)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeInfo::AddressOfMember(MEMBERID /*memid*/, INVOKEKIND /*invKind*/,
                                                    PVOID* ppv) {
    if (ppv != nullptr) {
        *ppv = nullptr;
    }
    return TYPE_E_BADMODULEKIND;
}

HRESULT STDMETHODCALLTYPE TypeInfo::CreateInstance(IUnknown* /*pUnkOuter*/, REFIID /*riid*/,
                                                   PVOID* ppvObj) {
    if (ppvObj == nullptr) {
        return E_INVALIDARG;
    }
    *ppvObj = nullptr;
    if (kind_ != TKIND_COCLASS) {
        return TYPE_E_WRONGTYPEKIND;
    }
    // Creating a class by its identifier needs class activation, which the layer does not
    // serve; hosts create objects through the module's own entry points.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetMops(MEMBERID /*memid*/, BSTR* pBstrMops) {
    // No member carries marshalling opcodes.
    if (pBstrMops == nullptr) {
        return E_INVALIDARG;
    }
    *pBstrMops = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
    if (ppTLib == nullptr) {
        return E_INVALIDARG;
    }
    *ppTLib = &library_;
    library_.AddRef();
    if (pIndex != nullptr) {
        *pIndex = index_;
    }
    return S_OK;
}

void STDMETHODCALLTYPE TypeInfo::ReleaseTypeAttr(TYPEATTR* pTypeAttr) {
    std::free(pTypeAttr);
}

void STDMETHODCALLTYPE TypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) {
    std::free(pFuncDesc);
}

void STDMETHODCALLTYPE TypeInfo::ReleaseVarDesc(VARDESC* pVarDesc) {
    std::free(pVarDesc);
}

HRESULT MakeLibrary(const tlb::TypeLibraryDescription& library, void* module_handle,
                    ITypeLib** out) {
    auto* created = new (std::nothrow) TypeLibrary(library, module_handle, false);
    if (created == nullptr) {
        if (module_handle != nullptr) {
            dlclose(module_handle);
        }
        return E_OUTOFMEMORY;
    }
    HRESULT hr = created->Build();
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *out = created;
    return S_OK;
}

// ----- Modules and their published libraries ------------------------------------------------

struct Published {
    HMODULE module;
    const tlb::TypeLibraryDescription* library;
};

// Never destroyed: modules withdraw their libraries from their unload hooks, which at the end
// of the process may run after this library's own static objects are gone.
std::mutex& PublishedLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<Published>& PublishedLibraries() {
    static auto* libraries = new std::vector<Published>;
    return *libraries;
}

struct LoadedObject {
    HMODULE base = nullptr;
    std::string name;  // as the loader knows it; empty for the program itself
};

// The program and every loaded shared object, with the address its first segment is mapped
// at, which is what dladdr reports as dli_fbase.
std::vector<LoadedObject> LoadedObjects() {
    std::vector<LoadedObject> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t /*size*/, void* data) -> int {
            auto& found = *static_cast<std::vector<LoadedObject>*>(data);
            ElfW(Addr) lowest = ~static_cast<ElfW(Addr)>(0);
            for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
                if (info->dlpi_phdr[index].p_type == PT_LOAD &&
                    info->dlpi_phdr[index].p_vaddr < lowest) {
                    lowest = info->dlpi_phdr[index].p_vaddr;
                }
            }
            if (lowest == ~static_cast<ElfW(Addr)>(0)) {
                return 0;
            }
            LoadedObject object;
            // The loader maps the first segment at a page boundary.
            ElfW(Addr) page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
            object.base =
                reinterpret_cast<HMODULE>((info->dlpi_addr + lowest) & ~(page - 1));  // NOLINT
            object.name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            found.push_back(std::move(object));
            return 0;
        },
        &objects);
    return objects;
}

std::optional<std::string> RealPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string result(resolved);
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return result;
}

// The library published by the module at path, and a reference of the loader that keeps that
// module loaded; nothing when no published module is there.
HRESULT FindPublished(const std::string& path, ITypeLib** out) {
    std::vector<LoadedObject> objects = LoadedObjects();
    std::lock_guard<std::mutex> guard(PublishedLock());
    for (const Published& published : PublishedLibraries()) {
        for (const LoadedObject& object : objects) {
            if (object.base != published.module) {
                continue;
            }
            bool program = object.name.empty();
            std::optional<std::string> object_path =
                RealPath(program ? std::string("/proc/self/exe") : object.name);
            if (!object_path || *object_path != path) {
                continue;
            }
            void* handle = program ? dlopen(nullptr, RTLD_NOW)
                                   : dlopen(object.name.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (handle == nullptr) {
                return TYPE_E_CANTLOADLIBRARY;
            }
            return MakeLibrary(*published.library, handle, out);
        }
    }
    return S_FALSE;
}

}  // namespace

namespace tq {

HRESULT PublishTypeLibrary(HMODULE module,
                           const typelib::TypeLibraryDescription& outline) noexcept {
    if (module == nullptr) {
        return E_INVALIDARG;
    }
    // The description is checked once here, so that a faulty one fails where it is published.
    ComPtr<ITypeLib> check;
    HRESULT hr = MakeLibrary(outline, nullptr, check.Put());
    if (FAILED(hr)) {
        return hr;
    }
    try {
        std::lock_guard<std::mutex> guard(PublishedLock());
        for (Published& published : PublishedLibraries()) {
            if (published.module == module) {
                published.library = &outline;
                return S_OK;
            }
        }
        PublishedLibraries().push_back(Published{module, &outline});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void WithdrawTypeLibrary(HMODULE module) noexcept {
    std::lock_guard<std::mutex> guard(PublishedLock());
    std::erase_if(PublishedLibraries(),
                  [module](const Published& published) { return published.module == module; });
}

HRESULT LoadModuleTypeLibrary(HMODULE module, ITypeLib** library) noexcept {
    if (library == nullptr) {
        return E_INVALIDARG;
    }
    *library = nullptr;
    const typelib::TypeLibraryDescription* outline = nullptr;
    {
        std::lock_guard<std::mutex> guard(PublishedLock());
        for (const Published& published : PublishedLibraries()) {
            if (published.module == module) {
                outline = published.library;
            }
        }
    }
    return outline == nullptr ? TYPE_E_CANTLOADLIBRARY : MakeLibrary(*outline, nullptr, library);
}

HRESULT CreateTypeLibraryFromDescription(const typelib::TypeLibraryDescription& outline,
                                         ITypeLib** library) noexcept {
    if (library == nullptr) {
        return E_INVALIDARG;
    }
    *library = nullptr;
    return MakeLibrary(outline, nullptr, library);
}

HMODULE ModuleOfAddress(const void* address) noexcept {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
}

}  // namespace tq

WINOLEAUTAPI LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
    if (pptlib == nullptr) {
        return E_INVALIDARG;
    }
    *pptlib = nullptr;
    if (szFile == nullptr || regkind < REGKIND_DEFAULT || regkind > REGKIND_NONE) {
        return E_INVALIDARG;
    }
    ComPtr<ITypeLib> library;
    try {
        std::string requested = tq::Utf16ToUtf8(OleStringView(szFile));
        std::optional<std::string> path = RealPath(requested);
        if (!path) {
            return TYPE_E_CANTLOADLIBRARY;
        }
        HRESULT hr = FindPublished(*path, library.Put());
        if (hr == S_FALSE) {
            // Loading the module runs its load hooks, which publish its library; the loader's
            // reference is dropped again once the library holds one of its own.
            void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                return TYPE_E_CANTLOADLIBRARY;
            }
            hr = FindPublished(*path, library.Put());
            dlclose(handle);
        }
        if (hr == S_FALSE) {
            return TYPE_E_CANTLOADLIBRARY;
        }
        if (FAILED(hr)) {
            return hr;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (regkind == REGKIND_REGISTER) {
        HRESULT hr = RegisterTypeLib(library.Get(), szFile, nullptr);
        if (FAILED(hr)) {
            return hr;
        }
    }
    *pptlib = library.Detach();
    return S_OK;
}

// The default rule registers only libraries found by searching for a bare file name, and the
// layer does not search, so LoadTypeLib never registers.
WINOLEAUTAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    return LoadTypeLibEx(szFile, REGKIND_NONE, pptlib);
}
