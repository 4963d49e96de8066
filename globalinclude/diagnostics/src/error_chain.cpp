// The error chain: error lines, layering, rendering of foreign errors and the message texts.
#include <array>

#include <tqplatform/bstr.h>
#include <tqplatform/error_text.h>

#include "diagnostics/error_line.h"
#include "diagnostics/tqcomexception.h"

namespace tq {

namespace {

// Builds the text of a failure as a chain of error lines, the newest on top, and puts it both into
// the operation's record and into the thread's current IErrorInfo. The check functions store a
// callee's result, take its error object from the thread and pass on to a raise function, which
// adds a line through AddErrorLayer or restores the chain through MakeErrorCurrent, then throws a
// copy of the record. CheckPointer writes its single line itself. Text that is no chain yet goes
// through RenderForeign first, so new lines are stacked on lines of the same form.
constexpr std::size_t kChainPrefixLength = 8;

// An attribute whose text is empty is left out of the line.
std::optional<OleString> UnlessEmpty(const OleString& text) {
    return text.empty() ? std::nullopt : std::optional<OleString>(text);
}

OleString SourceOf(IErrorInfo* info) {
    UniqueBstr source;
    if (info != nullptr && SUCCEEDED(info->GetSource(source.Put()))) {
        return OleString(source.View());
    }
    return {};
}

// Codes without a name: chains have always carried them in the shortest lower-case form.
OleString ChainHex(HRESULT code) {
    return HexCode<OLECHAR>(code, HexLetters::Lower, HexDigits::Shortest);
}

// Algorithm of making a text current: the single place where error information is created.
void MakeTextCurrent(TQComException& record, const OleString& text,
                     const OLECHAR* explicit_source) {
    ComPtr<ICreateErrorInfo> creator;
    // Both early returns leave the record and the thread's error as they were on entry.
    if (FAILED(CreateErrorInfo(creator.Put())) || !creator) {
        return;
    }
    OleString source;
    // The source is chosen in the order explicit, record.Source, then the object being replaced,
    // so a frame without a name passes on the source it found. The last must be read before
    // record.ErrorInfo is overwritten below.
    if (explicit_source != nullptr && explicit_source[0] != 0) {
        source = explicit_source;
    } else if (record.Source != nullptr) {
        source = record.Source;
    } else {
        source = SourceOf(record.ErrorInfo.Get());
    }
    if (!source.empty()) {
        creator->SetSource(source.data());
    }
    // SetDescription takes a non-const string, so it gets a copy of the caller's text.
    OleString description = text;
    creator->SetDescription(description.data());
    ComPtr<IErrorInfo> info = creator.As<IErrorInfo>();
    if (!info) {
        return;
    }
    // Record and thread get the same object, which a later comparison by identity relies on.
    record.ErrorInfo = info;
    SetErrorInfo(0, info.Get());
}

// Lines for the records of a foreign error that answers the OLE DB error-records interface;
// empty when it does not or holds none.
OleString RenderErrorRecords(IErrorInfo* info) {
    if (info == nullptr) {
        return {};
    }
    ComPtr<IErrorInfo> holder(info);
    ComPtr<IErrorRecords> records = holder.As<IErrorRecords>();
    ULONG count = 0;
    if (!records || FAILED(records->GetRecordCount(&count)) || count == 0) {
        return {};
    }
    OleString text;
    for (ULONG index = 0; index < count; ++index) {
        ERRORINFO basic{};
        if (FAILED(records->GetBasicErrorInfo(index, &basic))) {
            // A record whose basic information can't be read still gets its line, with a zero code
            // and a null interface id, so one bad record does not hide the others.
            basic = ERRORINFO{};
        }
        ComPtr<IErrorInfo> record_info;
        OleString description;
        OleString source;
        if (SUCCEEDED(records->GetErrorInfo(index, LOCALE_SYSTEM_DEFAULT, record_info.Put())) &&
            record_info) {
            description = DescriptionOf(record_info.Get());
            source = SourceOf(record_info.Get());
        }
        if (source.empty()) {
            // A GUID in text form takes 38 characters and a terminator, so 40 units are enough.
            std::array<OLECHAR, 40> iid{};
            StringFromGUID2(basic.iid, iid.data(), static_cast<int>(iid.size()));
            source = OLESTR("OLEDB Interface::");
            source += iid.data();
        }
        ErrorLine error_line;
        error_line.Desc = UnlessEmpty(description);
        error_line.Src = source;
        error_line.Hr = ChainHex(basic.hrError);
        OleString line = error_line.Render();
        Trace(3, OLESTR('!'), line.c_str());
        if (index != 0) {
            text += OLESTR("\r\n");
        }
        text += line;
    }
    return text;
}

// Renders the given error information (the record's own, or one taken from the thread for
// the record) as error lines and makes them current.
OleString RenderForeign(TQComException& record, IErrorInfo* info) {
    // An empty return has two meanings: no failure to render, or, further down, a description that
    // is a chain already and must not be wrapped in another line.
    if (!FAILED(record.Result)) {
        return {};
    }
    // Everything needed from info is read before MakeTextCurrent runs. Callers pass
    // record.ErrorInfo.Get(), and replacing that member can release the object info points to.
    OleString source = SourceOf(info);
    OleString text = RenderErrorRecords(info);
    if (text.empty()) {
        OleString description = DescriptionOf(info);
        if (IsErrorChain(description)) {
            return {};
        }
        if (description.empty()) {
            description = SystemMessage(record.Result);
        }
        ErrorLine line;
        line.Desc = UnlessEmpty(description);
        line.Src = UnlessEmpty(source);
        line.Hr = CodeText(record.Result);
        text = line.Render();
    }
    Trace(3, OLESTR('!'), text.c_str());
    // The foreign source outranks the frame's own. Null stands for an empty one and lets
    // MakeTextCurrent fall back to record.Source.
    MakeTextCurrent(record, text, source.empty() ? nullptr : source.c_str());
    return text;
}

}  // namespace

bool IsErrorChain(OleStringView text) noexcept {
    return text.size() > kChainPrefixLength && StartsAsErrorLine(text);
}

OleString DescriptionOf(IErrorInfo* info) {
    // The caller owns the BSTR that GetDescription hands out; UniqueBstr holds it while the text
    // is copied.
    UniqueBstr description;
    if (info != nullptr && SUCCEEDED(info->GetDescription(description.Put()))) {
        return OleString(description.View());
    }
    return {};
}

void AddErrorLayer(TQComException& record, const SourceLocation* location, HRESULT code,
                   const OptionalMessage& message) noexcept {
    // A code that is not a failure, such as S_OK, means that the record's own result is reported.
    const HRESULT effective = code < 0 ? code : record.Result;
    try {
        // The chain found below this layer: the record's own, else the thread's current one.
        ComPtr<IErrorInfo> taken;
        OleString inner;
        // GetErrorInfo also clears the thread's error, so it is called only when the record holds
        // none. The object stays in taken because RenderForeign may still need it below.
        if (record.ErrorInfo) {
            inner = DescriptionOf(record.ErrorInfo.Get());
        } else if (GetErrorInfo(0, taken.Put()) == S_OK) {
            inner = DescriptionOf(taken.Get());
        }
        // A failure that came without any text still gets a lower line. With E_FAIL and a system
        // message of "Unspecified error", the chain becomes <TQError Desc="Unspecified error"
        // HR="E_FAIL" />, and this frame's line goes above it.
        if (inner.empty() && FAILED(record.Result)) {
            inner = SystemMessage(record.Result);
        }
        // Plain text longer than 8 characters is turned into error lines first. Shorter text is
        // kept below the new line as it stands.
        if (inner.size() > tq::kChainPrefixLength && !IsErrorChain(inner)) {
            inner =
                tq::RenderForeign(record, record.ErrorInfo ? record.ErrorInfo.Get() : taken.Get());
        }

        OleString text;
        if (FAILED(effective)) {
            if (location != nullptr) {
                TraceLocation(*location, OLESTR("!!!! TQComException Error !!!!"));
            }
            OleString desc;
            if (message) {
                desc = *message;
            } else {
                // Without a message the new line repeats the description found below it, so the
                // top line alone tells the cause. The "Error while" wording appears only when that
                // description is empty.
                desc = DescOf(inner.c_str());
                if (desc.empty()) {
                    OleString system = SystemMessage(effective);
                    desc = record.Activity != nullptr ? tq::Format(OLESTR("Error while %ls (%ls)"),
                                                                   record.Activity, system)
                                                      : system;
                }
            }
            tq::ErrorLine line;
            line.Desc = tq::UnlessEmpty(desc);
            if (record.Activity != nullptr) {
                line.Activity = record.Activity;
            }
            line.Hr = CodeText(effective);
            text = line.Render();
            Trace(3, OLESTR('!'), text.c_str());
        }
        if (!inner.empty()) {
            text += OLESTR("\r\n");
            text += inner;
        }
        if (!text.empty()) {
            tq::MakeTextCurrent(record, text, nullptr);
        }
    } catch (...) {
        // Out of memory while building the text: the text is lost, the code is kept.
    }
    // This must follow the text building, which still uses the old Result for the lower line. With
    // Result E_FAIL and code E_INVALIDARG, a foreign text gets HR="E_FAIL" and the line above it
    // HR="E_INVALIDARG". Standing after the catch, it also runs when the text was lost.
    if (FAILED(effective)) {
        record.Result = effective;
    }
}

void RaiseAt(TQComException& record, const SourceLocation& location,
             const OptionalMessage& message) {
    AddErrorLayer(record, &location, record.Result, message);
    throw record;
}

void RaiseCode(TQComException& record, HRESULT code, const OptionalMessage& message) {
    AddErrorLayer(record, nullptr, code, message);
    // AddErrorLayer stores failures only, so the requested code is stored here whatever its sign.
    record.Result = code;
    throw record;
}

void RaiseCodeAt(TQComException& record, const SourceLocation& location, HRESULT code,
                 OleStringView finished_message) {
    AddErrorLayer(record, &location, code, OptionalMessage(OleString(finished_message)));
    record.Result = code;
    throw record;
}

void RaiseRecord(TQComException& record, const OptionalMessage& message) {
    // A frame with no message, source or activity has nothing to add, so the chain is made current
    // again without a new line.
    if (!message && record.Source == nullptr && record.Activity == nullptr) {
        MakeErrorCurrent(record);
    } else {
        AddErrorLayer(record, nullptr, record.Result, message);
    }
    throw record;
}

void CheckResult(TQComException& record, HRESULT hr, const SourceLocation& location) {
    CheckResult(record, hr, location, std::nullopt);
}

void CheckResult(TQComException& record, HRESULT hr, const SourceLocation& location,
                 const OptionalMessage& message) {
    record.Result = hr;
    // Drops the error of an earlier check on the same record; otherwise it would be taken for the
    // cause of this failure.
    record.ErrorInfo.Reset();
    if (FAILED(hr)) {
        // The result is ignored on purpose: when the thread has no error, ErrorInfo stays null and
        // AddErrorLayer falls back to the system message.
        GetErrorInfo(0, record.ErrorInfo.Put());
        RaiseAt(record, location, message);
    }
}

void PassResultThrough(TQComException& record, HRESULT hr) {
    record.Result = hr;
    record.ErrorInfo.Reset();
    if (FAILED(hr)) {
        // This takes the error off the thread. RaiseRecord has to put it back, or the caller would
        // find none.
        GetErrorInfo(0, record.ErrorInfo.Put());
        RaiseRecord(record);
    }
}

void CheckPointer(TQComException& record, const void* pointer, const OptionalMessage& message) {
    if (pointer != nullptr) {
        return;
    }
    OptionalMessage effective = message;
    // Without a message or a Source, the text is built from the system message further down.
    if (!effective && record.Source != nullptr) {
        effective = tq::Format(OLESTR("Invalid pointer passed to method %ls"), record.Source);
    }
    record.ErrorInfo.Reset();
    // The thread's error is cleared along with the record's, so nothing older can end up under
    // this line.
    SetErrorInfo(0, nullptr);
    record.Result = E_POINTER;

    OleString desc;
    if (effective) {
        desc = *effective;
    } else {
        OleString system = SystemMessage(E_POINTER);
        desc = record.Activity != nullptr
                   ? tq::Format(OLESTR("Error while %ls (%ls)"), record.Activity, system)
                   : system;
    }
    // The line is built here because AddErrorLayer would put a second line, made from the system
    // message for E_POINTER, below it. This line also carries Src, which AddErrorLayer does not
    // write.
    tq::ErrorLine error_line;
    error_line.Desc = tq::UnlessEmpty(desc);
    if (record.Source != nullptr) {
        error_line.Src = record.Source;
    }
    if (record.Activity != nullptr) {
        error_line.Activity = record.Activity;
    }
    error_line.Hr = OLESTR("E_POINTER");
    OleString line = error_line.Render();
    Trace(3, OLESTR('!'), line.c_str());
    tq::MakeTextCurrent(record, line, nullptr);
    throw record;
}

void MakeErrorCurrent(TQComException& record) noexcept {
    if (!FAILED(record.Result)) {
        return;
    }
    try {
        // A chain goes back as the same object, so its identity survives. Any other error is
        // replaced by a newly created object.
        if (IsErrorChain(DescriptionOf(record.ErrorInfo.Get()))) {
            SetErrorInfo(0, record.ErrorInfo.Get());
        } else {
            tq::RenderForeign(record, record.ErrorInfo.Get());
        }
    } catch (...) {
        // Out of memory: the error stays as it was.
    }
}

OleString RenderErrorInfo(TQComException& record) noexcept {
    try {
        return tq::RenderForeign(record, record.ErrorInfo.Get());
    } catch (...) {
        return {};
    }
}

OleString SystemMessage(HRESULT code) {
    // Error lines have always told the system's message in the user's language.
    OleString text = tq::SystemMessageText(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT))
                         .value_or(OleString());
    if (text.empty()) {
        // The code in upper case here, unlike the lower case of the HR attribute beside it.
        text = OLESTR("Unknown error ") +
               tq::HexCode<OLECHAR>(code, tq::HexLetters::Upper, tq::HexDigits::Shortest);
    }
    return text;
}

OleString DescOf(const OLECHAR* text) {
    if (text == nullptr) {
        return {};
    }
    OleStringView whole(text);
    // Only the start is tested here, without the length test of IsErrorChain: a bare "<TQError"
    // counts as a line and gives an empty description, not its own text.
    if (!tq::StartsAsErrorLine(whole)) {
        return OleString(whole);
    }
    // The first Desc found wins, even past the first line's end, as layers have always read it.
    tq::ErrorAttributeReader reader(whole);
    while (std::optional<tq::ErrorAttribute> attribute = reader.Next()) {
        if (tq::EqualsIgnoringAsciiCase(attribute->Name, OLESTR("Desc"))) {
            return OleString(attribute->Value);
        }
    }
    return {};
}

OleString CodeText(HRESULT code) {
    struct Name {
        ULONG Code;
        const OLECHAR* Text;
    };
    static constexpr Name kNames[] = {
        {0x80004001, OLESTR("E_NOTIMPL")},     {0x80004002, OLESTR("E_NOINTERFACE")},
        {0x80004003, OLESTR("E_POINTER")},     {0x80004005, OLESTR("E_FAIL")},
        {0x8000FFFF, OLESTR("E_UNEXPECTED")},  {0x80070005, OLESTR("E_ACCESSDENIED")},
        {0x8007000E, OLESTR("E_OUTOFMEMORY")}, {0x80070057, OLESTR("E_INVALIDARG")},
    };
    // The codes are compared as unsigned values because the table holds them as ULONG. 0x80070057
    // gives E_INVALIDARG, while 0x80070002 is not listed and comes out as hexadecimal digits.
    for (const Name& name : kNames) {
        if (name.Code == static_cast<ULONG>(code)) {
            return name.Text;
        }
    }
    return tq::ChainHex(code);
}

}  // namespace tq
