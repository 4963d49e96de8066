// An example host of the migration service: the smallest program that uses the component the
// way an application does. It
//
//   1. enters an apartment and creates the service by its program identifier, as any client
//      of a registered in-process server does;
//   2. gives the service a callback object that answers its questions about the host's own
//      class model (route queries need one);
//   3. shows how to read the error information of a failed call, with a load that must fail;
//   4. loads the revision mapping files named on the command line and asks a class query, a
//      route query and a ScriptNames query.
//
// Register the component first (see README.md beside this file), then run
//
//     tq_example_host examples/plant/load.txt
//
// The same source builds for Windows and for POSIX: on both it sees the platform's own names
// (CoCreateInstance, BSTR, SAFEARRAY, ...) through <tqplatform/automation.h>.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>  // ITQMigrationSvcs, ITQMigrationCB, identifiers
#include <tqplatform/bstr.h>                  // UniqueBstr: owns one BSTR
#include <tqplatform/commandline.h>           // the command line as UTF-8 on both platforms
#include <tqplatform/comptr.h>                // ComPtr: owns one interface reference
#include <tqplatform/error_text.h>            // HexCode: an HRESULT as hexadecimal text
#include <tqplatform/paths.h>                 // paths as UTF-16 text
#include <tqplatform/safearray.h>             // UniqueSafeArray: owns one SAFEARRAY
#include <tqplatform/scope_exit.h>            // ScopeExit: a clean-up step at the end of a scope
#include <tqplatform/variant.h>               // UniqueVariant: a VARIANT that clears itself

namespace {

std::string Utf8(OleStringView text) {
    return tq::Utf16ToUtf8(text);
}

std::string Utf8(BSTR text) {
    return Utf8(text == nullptr ? OleStringView() : OleStringView(text, SysStringLen(text)));
}

std::string Hex(HRESULT code) {
    return tq::HexCode(code, tq::HexLetters::Lower, tq::HexDigits::Eight);
}

// The host's callback. A real host answers from its own schema; this one knows, by heart, the
// little of the plant model (examples/plant) that one route query needs:
//
//     Pump      superclass Equipment, attribute Impellers holding Impeller objects
//     Impeller  attribute OuterDiameter, a plain value
//
// The service keeps a reference to its host, so the object counts its references and deletes
// itself when the last one is released.
class PlantModel final : public ITQMigrationCB {
  public:
    PlantModel() = default;
    PlantModel(const PlantModel&) = delete;
    PlantModel& operator=(const PlantModel&) = delete;

    // IUnknown: the object answers for IUnknown and for the callback interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITQMigrationCB)) {
            *object = static_cast<ITQMigrationCB*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG remaining = --references_;
        if (remaining == 0) {
            delete this;
        }
        return remaining;
    }

    // The superclasses of a class, as a safe array of BSTR that the service frees.
    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR class_name, SAFEARRAY** superclasses) override {
        if (superclasses == nullptr) {
            return E_POINTER;
        }
        *superclasses = nullptr;
        std::vector<const OLECHAR*> names;
        if (SameName(class_name, OLESTR("Pump"))) {
            names.push_back(OLESTR("Equipment"));
        }
        UniqueSafeArray array = UniqueSafeArray::Adopt(
            SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size())));
        if (!array) {
            return E_OUTOFMEMORY;
        }
        for (LONG index = 0; index < static_cast<LONG>(names.size()); ++index) {
            // SafeArrayPutElement stores a copy of the string; ours is freed at the end.
            UniqueBstr name(names[static_cast<std::size_t>(index)]);
            HRESULT hr = SafeArrayPutElement(array.Get(), &index, name.Get());
            if (FAILED(hr)) {
                return hr;
            }
        }
        *superclasses = array.Detach();
        return S_OK;
    }

    // Whether the class has the attribute and, when it holds objects, their class (an empty
    // text for a plain value). The index of a collection attribute is not needed here.
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR class_name, BSTR attribute, BSTR /*index*/,
                                                VARIANT_BOOL* is_valid,
                                                BSTR* value_class) override {
        if (is_valid == nullptr || value_class == nullptr) {
            return E_POINTER;
        }
        struct Attribute {
            const OLECHAR* Class;
            const OLECHAR* Name;
            const OLECHAR* ValueClass;
        };
        static const Attribute kAttributes[] = {
            {OLESTR("Pump"), OLESTR("Impellers"), OLESTR("Impeller")},
            {OLESTR("Impeller"), OLESTR("OuterDiameter"), OLESTR("")},
        };
        *is_valid = VARIANT_FALSE;
        *value_class = nullptr;
        for (const Attribute& known : kAttributes) {
            if (SameName(class_name, known.Class) && SameName(attribute, known.Name)) {
                *value_class = SysAllocString(known.ValueClass);
                if (*value_class == nullptr) {
                    return E_OUTOFMEMORY;
                }
                *is_valid = VARIANT_TRUE;
                break;
            }
        }
        return S_OK;
    }

  private:
    // Only Release deletes the object.
    ~PlantModel() = default;

    // The host's names ignore the case of ASCII letters, as the service's do.
    static bool SameName(BSTR name, const OLECHAR* known) {
        return tq::EqualsIgnoringAsciiCase(
            name == nullptr ? OleStringView() : OleStringView(name, SysStringLen(name)), known);
    }

    ULONG references_ = 1;
};

// After a failed call: the error information that the service left for this thread. The
// interface says first whether it leaves any; GetErrorInfo then hands it over (and clears it).
void ShowError(ITQMigrationSvcs* service, const char* call, HRESULT hr) {
    std::cout << call << " failed with " << Hex(hr) << "\n";
    ComPtr<ISupportErrorInfo> supports;
    if (FAILED(service->QueryInterface(IID_ISupportErrorInfo, supports.PutVoid())) ||
        supports->InterfaceSupportsErrorInfo(IID_ITQMigrationSvcs) != S_OK) {
        std::cout << "  (the service gives no error information)\n";
        return;
    }
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) {
        std::cout << "  (no error information was left)\n";
        return;
    }
    UniqueBstr source;
    UniqueBstr description;
    info->GetSource(source.Put());
    info->GetDescription(description.Put());
    std::cout << "  source: " << Utf8(source.Get()) << "\n";
    // The component's descriptions are a chain of records, one a line, the newest first.
    std::string text = Utf8(description.Get());
    const char* label = "  description: ";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::cout << label << text.substr(start, end - start) << "\n";
        label = "               ";
        start = end == std::string::npos ? text.size() : text.find_first_not_of("\r\n", end);
    }
}

// A mapped name; the service answers a null string when nothing maps.
std::string Shown(const UniqueBstr& name) {
    return name.IsNull() ? "(not mapped)" : "\"" + Utf8(name.Get()) + "\"";
}

// Everything that holds a reference on the service lives in here, so that all of them are
// released before main leaves the apartment.
int UseTheService(const std::filesystem::path& load_file) {
    // The class is found by its program identifier, which registration wrote.
    const OLECHAR* program_id = OLESTR("TQMigrationSvcs.TQMigrationSvcs");
    CLSID class_id{};
    HRESULT hr = CLSIDFromProgID(program_id, &class_id);
    if (FAILED(hr)) {
        std::cout << "CLSIDFromProgID failed with " << Hex(hr)
                  << ": is the component registered?\n";
        return 1;
    }
    ComPtr<ITQMigrationSvcs> service;
    hr = CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, IID_ITQMigrationSvcs,
                          service.PutVoid());
    if (FAILED(hr)) {
        std::cout << "CoCreateInstance failed with " << Hex(hr) << "\n";
        return 1;
    }
    std::cout << "created " << Utf8(program_id) << "\n";

    // The host's callback; the service keeps a reference until Initialise(nullptr).
    ComPtr<PlantModel> model = ComPtr<PlantModel>::Adopt(new PlantModel);
    hr = service->Initialise(model.Get());
    if (FAILED(hr)) {
        ShowError(service.Get(), "Initialise", hr);
        return 1;
    }

    // A load file that does not exist: the call fails and says why.
    UniqueBstr missing(OleStringView(tq::PathToOle(load_file.parent_path() / "no-such-load.txt")));
    hr = service->LoadRevisionMappingFiles(missing.Get());
    if (SUCCEEDED(hr)) {
        std::cout << "loading a missing load file succeeded?\n";
        return 1;
    }
    ShowError(service.Get(), "LoadRevisionMappingFiles (of a missing file, on purpose)", hr);

    UniqueBstr path(OleStringView(tq::PathToOle(load_file)));
    hr = service->LoadRevisionMappingFiles(path.Get());
    if (FAILED(hr)) {
        ShowError(service.Get(), "LoadRevisionMappingFiles", hr);
        return 1;
    }
    std::cout << "loaded " << Utf8(path.Get()) << "\n";

    // A class query: the class's name in the latest revision.
    UniqueBstr pump(OLESTR("Pump"));
    UniqueBstr mapped_class;
    hr = service->MapClass(pump.Get(), mapped_class.Put());
    if (FAILED(hr)) {
        ShowError(service.Get(), "MapClass", hr);
        return 1;
    }
    std::cout << "MapClass(\"Pump\") = " << Shown(mapped_class) << "\n";

    // A route query: the service asks the callback above whether the new route exists.
    UniqueBstr route(OLESTR("Impellers(2).Diameter"));
    UniqueBstr mapped_route;
    hr = service->MapRoute(pump.Get(), route.Get(), mapped_route.Put());
    if (FAILED(hr)) {
        ShowError(service.Get(), "MapRoute", hr);
        return 1;
    }
    std::cout << R"(MapRoute("Pump", "Impellers(2).Diameter") = )" << Shown(mapped_route) << "\n";

    // The scripts that apply to a class: a safe array of VARIANT holding BSTRs, indexed from 1
    // as scripting hosts expect.
    UniqueSafeArray scripts;
    hr = service->get_ScriptNames(pump.Get(), scripts.Put());
    if (FAILED(hr)) {
        ShowError(service.Get(), "ScriptNames", hr);
        return 1;
    }
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(scripts.Get(), 1, &lower);
    SafeArrayGetUBound(scripts.Get(), 1, &upper);
    std::cout << "ScriptNames(\"Pump\") = {";
    for (LONG index = lower; index <= upper; ++index) {
        UniqueVariant name;
        if (SUCCEEDED(SafeArrayGetElement(scripts.Get(), &index, name.Get())) &&
            name.Type() == VT_BSTR) {
            std::cout << (index == lower ? " \"" : ", \"") << Utf8(V_BSTR(name.Get())) << "\"";
        }
    }
    std::cout << " }\n";

    // The service lets go of the host's callback.
    service->Initialise(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments = tq::CommandLineArguments(argc, argv);
    if (arguments.size() != 2) {
        std::cerr << "usage: tq_example_host LOADFILE\n";
        return 2;
    }
    // The service is apartment-threaded: this thread enters a single-threaded apartment, and
    // leaves it again after every reference has been released.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        std::cout << "CoInitializeEx failed with " << Hex(hr) << "\n";
        return 1;
    }
    tq::ScopeExit leave_apartment([] { CoUninitialize(); });

    std::error_code ignored;
    return UseTheService(std::filesystem::absolute(tq::PathFromUtf8(arguments[1]), ignored));
}
