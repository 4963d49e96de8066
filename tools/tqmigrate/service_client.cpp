// The two ways tqmigrate calls the service: through the function table of ITQMigrationSvcs, and
// by name through IDispatch with the answers and failures that script engines see.
#include "service_client.h"

#include <map>
#include <utility>

#include <tqplatform/bstr.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

namespace {

// Puts the same questions to the service in two ways behind one client interface, so that the
// answers can be used alike. Each client copies the texts of a call into BSTRs, makes the call,
// and turns the result into either a Failure or UTF-8 text. The early-bound client reads failures
// from the thread's error object through TakeFailure; the late-bound one sends all its calls
// through Call, which reads EXCEPINFO first. The second interface is optional, so both check for
// it before using its members, and both decode arrays with NamesOf and CountsOf.
std::string Utf8(BSTR text) {
    // A BSTR carries its length, so a text with a zero character inside is read whole. A null BSTR
    // counts as an empty text.
    return tq::Utf16ToUtf8(text == nullptr ? OleStringView()
                                           : OleStringView(text, SysStringLen(text)));
}

// For calls that succeeded but answered with the wrong kind of value: the code is the client's own
// and the service gave no source, so that stays empty.
Failure Mismatch(const std::string& what) {
    return Failure{DISP_E_TYPEMISMATCH, std::string(), what};
}

// The names of a one-dimensional safe array of texts, held as VARIANT or as BSTR elements.
CallResult<std::vector<std::string>> NamesOf(SAFEARRAY* array) {
    CallResult<std::vector<std::string>> result;
    // A null array is a list without names, not an error.
    if (array == nullptr) {
        return result;
    }
    VARTYPE element_type = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &element_type)) ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        result.Error = Mismatch("the service answered with an array that is not a list of names");
        return result;
    }
    // The bounds come from the array, so any lower bound works; an empty array has its upper bound
    // one below the lower, and the loop does not run.
    for (LONG index = lower; index <= upper; ++index) {
        if (element_type == VT_BSTR) {
            // SafeArrayGetElement hands out a copy of the string, which the caller must free; a
            // new wrapper for each element does so at the end of the round.
            UniqueBstr name;
            if (FAILED(SafeArrayGetElement(array, &index, name.Put()))) {
                result.Error = Mismatch("the service's list of names cannot be read");
                return result;
            }
            result.Answer.push_back(tq::Utf16ToUtf8(name.View()));
            continue;
        }
        UniqueVariant element;
        // The element type is tested before the read, since SafeArrayGetElement writes an element
        // of the array's own type to the target, which here has room for a VARIANT.
        if (element_type != VT_VARIANT ||
            FAILED(SafeArrayGetElement(array, &index, element.Get())) ||
            element.Type() != VT_BSTR) {
            // The names read before the bad element stay in Answer, so a caller has to look at
            // Error first.
            result.Error = Mismatch("the service answered a script name that is not a text");
            return result;
        }
        result.Answer.push_back(Utf8(V_BSTR(element.Get())));
    }
    return result;
}

// Shared by both clients, so that a service without the second interface fails alike whichever way
// it is called.
Failure NoSecondInterface() {
    return Failure{E_NOINTERFACE, std::string(), "the service has no interface ITQMigrationSvcs2"};
}

// The (name, count) pairs of LoadSummary: a one-dimensional array of VARIANTs, each an array
// of two VARIANTs, a text and a count.
CallResult<std::vector<LoadCount>> CountsOf(SAFEARRAY* array) {
    CallResult<std::vector<LoadCount>> result;
    VARTYPE element_type = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    // Unlike in NamesOf, a null array is an error here. The element type has to be VT_VARIANT
    // because the loop reads each element into one.
    if (array == nullptr || SafeArrayGetDim(array) != 1 ||
        FAILED(SafeArrayGetVartype(array, &element_type)) || element_type != VT_VARIANT ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        result.Error = Mismatch("the service answered LoadSummary with no array of counts");
        return result;
    }
    for (LONG index = lower; index <= upper; ++index) {
        UniqueVariant pair;
        LONG pair_lower = 0;
        LONG pair_upper = -1;
        // The order matters: the type is tested before V_ARRAY reads the union, and the inner
        // array holds VARIANTs before elements are read into them. The last test asks for exactly
        // two elements whatever the lower bound: bounds 0 to 1 and 1 to 2 pass, while 0 to 2 gives
        // a difference of 2 and fails.
        if (FAILED(SafeArrayGetElement(array, &index, pair.Get())) ||
            pair.Type() != (VT_ARRAY | VT_VARIANT) || SafeArrayGetDim(V_ARRAY(pair.Get())) != 1 ||
            FAILED(SafeArrayGetLBound(V_ARRAY(pair.Get()), 1, &pair_lower)) ||
            FAILED(SafeArrayGetUBound(V_ARRAY(pair.Get()), 1, &pair_upper)) ||
            pair_upper - pair_lower != 1) {
            result.Error = Mismatch("a count of LoadSummary is not a pair of a name and a count");
            return result;
        }
        UniqueVariant name;
        UniqueVariant count;
        // The count stands right after the name. It needs a variable of its own because
        // SafeArrayGetElement takes the address of the index.
        LONG count_index = pair_lower + 1;
        if (FAILED(SafeArrayGetElement(V_ARRAY(pair.Get()), &pair_lower, name.Get())) ||
            FAILED(SafeArrayGetElement(V_ARRAY(pair.Get()), &count_index, count.Get())) ||
            name.Type() != VT_BSTR || count.Type() != VT_I4) {
            result.Error = Mismatch("a count of LoadSummary is not a text and a VT_I4");
            return result;
        }
        // The text is converted to a string of its own here, before the wrappers free theirs at
        // the end of the round.
        result.Answer.push_back({Utf8(V_BSTR(name.Get())), static_cast<long>(V_I4(count.Get()))});
    }
    return result;
}

// Calls the interfaces directly. The texts go in as BSTRs that the wrappers keep for the length of
// the call, since an input argument remains the caller's to free.
class EarlyBoundClient final : public ServiceClient {
  public:
    // The second interface is asked for once, here, through the member, because the parameter has
    // already been moved from.
    explicit EarlyBoundClient(ComPtr<ITQMigrationSvcs> service)
        : service_(std::move(service)), second_(service_.As<ITQMigrationSvcs2>()) {}

    std::optional<Failure> Initialise(ITQMigrationCB* host) override {
        return Outcome(service_->Initialise(host));
    }
    std::optional<Failure> LoadRevisionMappingFiles(OleStringView load_file) override {
        // A BSTR has its length stored in front of its characters, so a plain view cannot be
        // passed and has to be copied into one.
        UniqueBstr path(load_file);
        return Outcome(service_->LoadRevisionMappingFiles(path.Get()));
    }
    bool HasSecondInterface() override { return static_cast<bool>(second_); }
    std::optional<Failure> LoadRevisionMappingFilesWithLog(OleStringView load_file,
                                                           OleStringView log_file) override {
        if (!second_) {
            return NoSecondInterface();
        }
        UniqueBstr path(load_file);
        UniqueBstr log_path(log_file);
        return Outcome(second_->LoadRevisionMappingFilesWithLog(path.Get(), log_path.Get()));
    }
    CallResult<std::vector<LoadCount>> LoadSummary() override {
        if (!second_) {
            return {NoSecondInterface(), {}};
        }
        UniqueSafeArray counts;
        HRESULT hr = second_->get_LoadSummary(counts.Put());
        // The failure is taken before any other COM call, which could replace the thread's error
        // object.
        if (FAILED(hr)) {
            return {TakeFailure(hr), {}};
        }
        return CountsOf(counts.Get());
    }
    CallResult<MappedName> MapClass(OleStringView class_name) override {
        UniqueBstr name(class_name);
        UniqueBstr output;
        // Mapped takes the output by reference and reads it only in its body, so it sees the text
        // that the call has stored, in whatever order the two arguments are evaluated. The other
        // mapping methods rely on the same.
        return Mapped(service_->MapClass(name.Get(), output.Put()), output);
    }
    CallResult<MappedName> MapRoute(OleStringView class_name, OleStringView route) override {
        UniqueBstr name(class_name);
        UniqueBstr route_text(route);
        UniqueBstr output;
        return Mapped(service_->MapRoute(name.Get(), route_text.Get(), output.Put()), output);
    }
    CallResult<MappedName> MapRouteOption(OleStringView class_name, OleStringView route,
                                          OleStringView option) override {
        UniqueBstr name(class_name);
        UniqueBstr route_text(route);
        UniqueBstr option_name(option);
        UniqueBstr output;
        return Mapped(
            service_->MapRouteOption(name.Get(), route_text.Get(), option_name.Get(), output.Put()),
            output);
    }
    CallResult<MappedName> MapEnumeration(OleStringView enum_name) override {
        UniqueBstr name(enum_name);
        UniqueBstr output;
        return Mapped(service_->MapEnumeration(name.Get(), output.Put()), output);
    }
    CallResult<MappedName> MapEnumerationOption(OleStringView enum_name,
                                                OleStringView option) override {
        UniqueBstr name(enum_name);
        UniqueBstr option_name(option);
        UniqueBstr output;
        return Mapped(service_->MapEnumerationOption(name.Get(), option_name.Get(), output.Put()),
                      output);
    }
    CallResult<std::vector<std::string>> ScriptNames(OleStringView class_name) override {
        UniqueBstr name(class_name);
        UniqueSafeArray names;
        HRESULT hr = service_->get_ScriptNames(name.Get(), names.Put());
        if (FAILED(hr)) {
            return {TakeFailure(hr), {}};
        }
        return NamesOf(names.Get());
    }

  private:
    // Every success code counts as success, S_FALSE included; only a failing one reads the error
    // object.
    static std::optional<Failure> Outcome(HRESULT hr) {
        if (FAILED(hr)) {
            return TakeFailure(hr);
        }
        return std::nullopt;
    }
    // There are three outcomes: a failure sets Error, a text sets Answer, and an empty text sets
    // neither, which tells the caller that the call worked but nothing maps.
    static CallResult<MappedName> Mapped(HRESULT hr, const UniqueBstr& output) {
        CallResult<MappedName> result;
        if (FAILED(hr)) {
            result.Error = TakeFailure(hr);
        } else if (output.Length() > 0) {
            // No name is empty: an empty answer means that nothing maps, as it must when the
            // service is called late-bound (see LateBoundClient::Mapped).
            result.Answer = tq::Utf16ToUtf8(output.View());
        }
        return result;
    }

    // Has to stay declared before second_: members are initialised in the order of their
    // declaration, and second_ is obtained from this one.
    ComPtr<ITQMigrationSvcs> service_;
    // Null when the service has no second interface.
    ComPtr<ITQMigrationSvcs2> second_;
};

// The exception of a failed Invoke; its strings are the caller's to free.
struct ExceptionInfo {
    // Starts zeroed, so when no exception is filled in the destructor frees null strings, which
    // SysFreeString ignores.
    EXCEPINFO Value{};

    ExceptionInfo() = default;
    // A copy would hold the same three strings and free them a second time.
    ExceptionInfo(const ExceptionInfo&) = delete;
    ExceptionInfo& operator=(const ExceptionInfo&) = delete;
    ~ExceptionInfo() {
        SysFreeString(Value.bstrSource);
        SysFreeString(Value.bstrDescription);
        SysFreeString(Value.bstrHelpFile);
    }
};

UniqueVariant TextArgument(OleStringView text) {
    UniqueVariant argument;
    V_VT(argument.Get()) = VT_BSTR;
    // Detach hands the string over to the VARIANT; without it the temporary would free the string
    // at the end of this line.
    V_BSTR(argument.Get()) = UniqueBstr(text).Detach();
    return argument;
}

// Knows the service only by the names of its members. Each question becomes a list of VARIANT
// arguments for Call, and the type of the VARIANT that comes back is tested before its value is
// read.
class LateBoundClient final : public ServiceClient {
  public:
    explicit LateBoundClient(ComPtr<IDispatch> service) : service_(std::move(service)) {}

    std::optional<Failure> Initialise(ITQMigrationCB* host) override {
        // The host goes as VT_UNKNOWN: the callback interface is no IDispatch.
        std::vector<UniqueVariant> arguments(1);
        V_VT(arguments[0].Get()) = VT_UNKNOWN;
        V_UNKNOWN(arguments[0].Get()) = host;
        // A VARIANT owns a reference to the object it holds and releases it when cleared, so the
        // host gets one more here. A null host is passed on as a null VT_UNKNOWN.
        if (host != nullptr) {
            host->AddRef();
        }
        return Call(OLESTR("Initialise"), DISPATCH_METHOD, arguments).Error;
    }
    std::optional<Failure> LoadRevisionMappingFiles(OleStringView load_file) override {
        return Call(OLESTR("LoadRevisionMappingFiles"), DISPATCH_METHOD, Texts({load_file})).Error;
    }
    bool HasSecondInterface() override {
        // Looks up the names without calling anything. Both have to be known; a lookup that fails
        // for whatever reason counts as no second interface.
        return !IdOf(kLoadWithLog).Error && !IdOf(kLoadSummary).Error;
    }
    std::optional<Failure> LoadRevisionMappingFilesWithLog(OleStringView load_file,
                                                           OleStringView log_file) override {
        if (!HasSecondInterface()) {
            return NoSecondInterface();
        }
        return Call(kLoadWithLog, DISPATCH_METHOD, Texts({load_file, log_file})).Error;
    }
    CallResult<std::vector<LoadCount>> LoadSummary() override {
        if (!HasSecondInterface()) {
            return {NoSecondInterface(), {}};
        }
        CallResult<UniqueVariant> call = Call(kLoadSummary, DISPATCH_PROPERTYGET, {});
        if (call.Error) {
            return {std::move(call.Error), {}};
        }
        // V_ARRAY reads a union, so its pointer means something only for this type. The number in
        // the message is the plain VARTYPE: a VT_I4 answer is reported as type 3.
        if (call.Answer.Type() != (VT_ARRAY | VT_VARIANT)) {
            return {Mismatch("the service answered LoadSummary with a VARIANT of type " +
                             std::to_string(call.Answer.Type()) + " where an array was expected"),
                    {}};
        }
        return CountsOf(V_ARRAY(call.Answer.Get()));
    }
    CallResult<MappedName> MapClass(OleStringView class_name) override {
        return Mapped(Call(OLESTR("MapClass"), DISPATCH_METHOD, Texts({class_name})));
    }
    CallResult<MappedName> MapRoute(OleStringView class_name, OleStringView route) override {
        return Mapped(Call(OLESTR("MapRoute"), DISPATCH_METHOD, Texts({class_name, route})));
    }
    CallResult<MappedName> MapRouteOption(OleStringView class_name, OleStringView route,
                                          OleStringView option) override {
        return Mapped(
            Call(OLESTR("MapRouteOption"), DISPATCH_METHOD, Texts({class_name, route, option})));
    }
    CallResult<MappedName> MapEnumeration(OleStringView enum_name) override {
        return Mapped(Call(OLESTR("MapEnumeration"), DISPATCH_METHOD, Texts({enum_name})));
    }
    CallResult<MappedName> MapEnumerationOption(OleStringView enum_name,
                                                OleStringView option) override {
        return Mapped(
            Call(OLESTR("MapEnumerationOption"), DISPATCH_METHOD, Texts({enum_name, option})));
    }
    CallResult<std::vector<std::string>> ScriptNames(OleStringView class_name) override {
        // A property with an argument: script engines read it as a method and a property get
        // at once, and so does this.
        CallResult<UniqueVariant> call = Call(
            OLESTR("ScriptNames"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, Texts({class_name}));
        if (call.Error) {
            return {std::move(call.Error), {}};
        }
        // Both kinds of element that NamesOf can read are let through: VT_ARRAY with VT_VARIANT is
        // 8204 and VT_ARRAY with VT_BSTR is 8200.
        if (call.Answer.Type() != (VT_ARRAY | VT_VARIANT) &&
            call.Answer.Type() != (VT_ARRAY | VT_BSTR)) {
            return {Mismatch("the service answered ScriptNames with a VARIANT of type " +
                             std::to_string(call.Answer.Type()) + " where an array was expected"),
                    {}};
        }
        return NamesOf(V_ARRAY(call.Answer.Get()));
    }

  private:
    static constexpr const OLECHAR* kLoadWithLog = OLESTR("LoadRevisionMappingFilesWithLog");
    static constexpr const OLECHAR* kLoadSummary = OLESTR("LoadSummary");

    // Keeps the texts in the order given; Call does the reversing, so callers write the arguments
    // as the method declares them.
    static std::vector<UniqueVariant> Texts(std::initializer_list<OleStringView> texts) {
        std::vector<UniqueVariant> arguments;
        for (OleStringView text : texts) {
            arguments.push_back(TextArgument(text));
        }
        return arguments;
    }

    // The member's DISPID, asked once per name as script engines do.
    CallResult<DISPID> IdOf(const OLECHAR* name) {
        // The copy serves twice: as the key of the map and as the writable text that GetIDsOfNames
        // asks for.
        OleString key(name);
        if (auto known = ids_.find(key); known != ids_.end()) {
            return {std::nullopt, known->second};
        }
        LPOLESTR names[] = {key.data()};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = service_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) {
            // A failed lookup is not remembered, so the next call with this name asks the service
            // again.
            return {Failure{hr, std::string(),
                            "the service does not know the name " + tq::Utf16ToUtf8(key)},
                    DISPID_UNKNOWN};
        }
        // The key is moved only now, after the lookup and the failure message have read it.
        ids_.emplace(std::move(key), id);
        return {std::nullopt, id};
    }

    // Arguments in the caller's order; DISPPARAMS carries them last first. A failure of the
    // method itself comes back as DISP_E_EXCEPTION with the error in EXCEPINFO.
    CallResult<UniqueVariant> Call(const OLECHAR* name, WORD flags,
                                   const std::vector<UniqueVariant>& arguments) {
        CallResult<UniqueVariant> result;
        CallResult<DISPID> id = IdOf(name);
        if (id.Error) {
            result.Error = std::move(id.Error);
            return result;
        }
        // These are plain copies of the VARIANT structures that share the strings and pointers of
        // the arguments. The arguments still own them and outlive the call, so the copies must not
        // be cleared.
        std::vector<VARIANT> reversed;
        reversed.reserve(arguments.size());
        // Counts down from the size to 1 and subtracts inside, so the unsigned index never passes
        // below zero. For MapRoute the route lands at 0 and the class name at 1.
        for (std::size_t index = arguments.size(); index > 0; --index) {
            reversed.push_back(*arguments[index - 1].Get());
        }
        // No argument is passed by name, hence the null and the zero. A property without arguments
        // gives a count of zero.
        DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        ExceptionInfo exception;
        UINT argument_error = 0;
        HRESULT hr = service_->Invoke(id.Answer, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                      result.Answer.Get(), &exception.Value, &argument_error);
        // Only this code says that the method itself failed and that the details are in EXCEPINFO.
        if (hr == DISP_E_EXCEPTION) {
            EXCEPINFO& info = exception.Value;
            // A server may leave the exception to be filled in only when asked.
            if (info.pfnDeferredFillIn != nullptr) {
                info.pfnDeferredFillIn(&info);
            }
            // An exception given by a 16-bit code alone leaves scode at zero.
            HRESULT code = info.scode != 0 ? info.scode : DISP_E_EXCEPTION;
            // The strings become UTF-8 copies here, before the exception's destructor frees the
            // originals.
            result.Error = Failure{code, Utf8(info.bstrSource), Utf8(info.bstrDescription)};
        } else if (FAILED(hr)) {
            // Other codes come from the dispatch, such as DISP_E_BADPARAMCOUNT for a wrong number
            // of arguments, and EXCEPINFO is not filled in for them.
            result.Error = TakeFailure(hr);
        }
        return result;
    }

    // Gives the same three outcomes as EarlyBoundClient::Mapped, plus a type mismatch, which only
    // a VARIANT answer can have.
    static CallResult<MappedName> Mapped(CallResult<UniqueVariant> call) {
        CallResult<MappedName> result;
        if (call.Error) {
            result.Error = std::move(call.Error);
        } else if (call.Answer.Type() != VT_BSTR) {
            result.Error =
                Mismatch("the service answered with a VARIANT of type " +
                         std::to_string(call.Answer.Type()) + " where a text was expected");
        } else if (SysStringLen(V_BSTR(call.Answer.Get())) > 0) {
            // The null string that means "nothing maps" may come back from the dispatcher as an
            // empty one (Wine's does so, as script engines do), so an empty text means it too.
            result.Answer = Utf8(V_BSTR(call.Answer.Get()));
        }
        return result;
    }

    ComPtr<IDispatch> service_;
    // Entries are kept as long as the client, which works because an object's DISPIDs do not
    // change during its lifetime.
    std::map<OleString, DISPID> ids_;
};

}  // namespace

Failure TakeFailure(HRESULT code) {
    Failure failure;
    failure.Code = code;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error object, so the texts can be fetched only once
    // for each failure. Without an error object it returns S_FALSE, and the failure carries the
    // code alone.
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        UniqueBstr source;
        UniqueBstr description;
        info->GetSource(source.Put());
        info->GetDescription(description.Put());
        failure.Source = tq::Utf16ToUtf8(source.View());
        failure.Description = tq::Utf16ToUtf8(description.View());
    }
    return failure;
}

// The client takes over the reference passed in and holds it until it is destroyed.
std::unique_ptr<ServiceClient> MakeEarlyBoundClient(ComPtr<ITQMigrationSvcs> service) {
    return std::make_unique<EarlyBoundClient>(std::move(service));
}

// Needs nothing but IDispatch from the service, so it can also serve an object whose own
// interfaces cannot be reached.
std::unique_ptr<ServiceClient> MakeLateBoundClient(ComPtr<IDispatch> service) {
    return std::make_unique<LateBoundClient>(std::move(service));
}
