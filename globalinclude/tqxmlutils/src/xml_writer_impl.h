// TQXMLWriterImpl: the forward-only XML formatting operations of a writer, all written through
// the writer's WriteRaw.
#pragma once

#include <charconv>
#include <limits>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>

#include <diagnostics/method_frame.h>
#include <tqplatform/automation.h>
#include <tqplatform/oletext.h>

#include "tqxmlutils/tqxmlutils.h"

namespace tq {

// Writer is the concrete class, which holds the four formatting fields (StartTagPending,
// IndentOn, LastOutputWasEndTag, OpenElementCount) and supplies IUnknown and WriteRaw;
// Interface is the interface it exposes, which extends itqXMLWriter. The layer keeps no state
// of its own, so the writer's fields outlive any file it opens and closes.
template <class Writer, class Interface>
class TQXMLWriterImpl : public Interface {
  public:
    bool STDMETHODCALLTYPE GetIndent() override { return Self().IndentOn; }
    // The new setting counts from the next line break on; output already written stays as it is.
    void STDMETHODCALLTYPE SetIndent(bool indent) override { Self().IndentOn = indent; }

    // No line feed follows the declaration: the next element brings its own when indenting is on.
    // No encoding is named, which XML readers take as UTF-8, the form the file writer produces.
    HRESULT STDMETHODCALLTYPE WriteStartDocument() override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            Put(record, OLESTR("<?xml version=\"1.0\"?>"));
        });
    }

    // The value is reduced to a Scalar first, and its kind then picks the matching typed
    // operation, so a VARIANT holding 5 gives the same output as WriteAttributeInt with 5.
    HRESULT STDMETHODCALLTYPE WriteAttributeVariant(const OLECHAR* name,
                                                    const VARIANT* value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            const Scalar scalar = ScalarOf(value);
            switch (scalar.Kind) {
                case ScalarKind::Empty:
                    // An empty or null VARIANT still writes the attribute, as name="", rather than
                    // leaving it out.
                    PassResultThrough(record, this->WriteAttribute(name, OLESTR("")));
                    break;
                case ScalarKind::Signed:
                    PassResultThrough(record, this->WriteAttributeInt(name, scalar.Signed));
                    break;
                case ScalarKind::Unsigned:
                    // The interface has no unsigned operation, so this goes straight to the core.
                    // The temporary string lives until the call is over, which keeps the c_str()
                    // pointer valid.
                    AttributeCore(record, name, FormatUnsigned(scalar.Unsigned).c_str());
                    break;
                case ScalarKind::Real:
                    PassResultThrough(record, this->WriteAttributeDouble(name, scalar.Real));
                    break;
                case ScalarKind::Text:
                    PassResultThrough(record, this->WriteAttribute(name, scalar.Text.c_str()));
                    break;
                case ScalarKind::Boolean:
                    PassResultThrough(record, this->WriteAttributeBool(name, scalar.Boolean));
                    break;
                case ScalarKind::Unsupported:
                    RaiseCode(record, E_FAIL,
                              OLESTR("Could not convert attribute value to a string"));
            }
        });
    }

    HRESULT STDMETHODCALLTYPE WriteAttributeDouble(const OLECHAR* name, double value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            AttributeCore(record, name, FormatDouble(value).c_str());
        });
    }

    HRESULT STDMETHODCALLTYPE WriteAttributeInt(const OLECHAR* name, LONG value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            AttributeCore(record, name, FormatSigned(value).c_str());
        });
    }

    HRESULT STDMETHODCALLTYPE WriteAttributeBool(const OLECHAR* name, bool value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            // Booleans are written as 1 and 0, which XML Schema accepts beside true and false.
            AttributeCore(record, name, value ? OLESTR("1") : OLESTR("0"));
        });
    }

    HRESULT STDMETHODCALLTYPE WriteAttribute(const OLECHAR* name, const OLECHAR* text) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            // Text is escaped here because AttributeCore writes its value as it stands. Null text
            // comes back from Escape as an empty string, so it gives an empty attribute and not
            // the missing-value error.
            AttributeCore(record, name, Escape(text).c_str());
        });
    }

    // The tag is left open after its name so that attributes can follow; the closing ">" or "/>"
    // comes from whichever operation is next. With indenting on, a line feed comes before every
    // start tag, the first one included.
    HRESULT STDMETHODCALLTYPE WriteStartElement(const OLECHAR* name) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            FinishStartTag(record);
            LineBreak(record);
            // The depth is counted before this element is added: the root gets no indentation, its
            // child two spaces, a grandchild four.
            Indentation(record);
            Put(record, OLESTR("<"));
            Put(record, name);
            Writer& self = Self();
            ++self.OpenElementCount;
            self.LastOutputWasEndTag = false;
            self.StartTagPending = true;
        });
    }

    // The name is not compared with the one given to WriteStartElement, and it is not used at all
    // when the element closes as "/>". The caller has to pair the names.
    HRESULT STDMETHODCALLTYPE WriteEndElement(const OLECHAR* name) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            Writer& self = Self();
            // Refusing here keeps the count from going below zero, where later indentation would
            // no longer match the depth.
            if (self.OpenElementCount == 0) {
                RaiseCode(record, E_FAIL,
                          OLESTR("Cannot close more XML elements than are currently open"));
            }
            // The count goes down before anything is written, so a failed write leaves it down.
            --self.OpenElementCount;
            // A tag still pending means that nothing was written inside the element, so it ends in
            // the short form.
            if (self.StartTagPending) {
                Put(record, OLESTR("/>"));
                self.StartTagPending = false;
            } else {
                // After a child's end the closing tag gets a line of its own; after plain text it
                // stays on the same line, since a break there would become part of the text. The
                // count is already down, so the tag lines up with its start tag: closing the root
                // indents by 0 levels.
                if (self.LastOutputWasEndTag) {
                    LineBreak(record);
                    Indentation(record);
                }
                Put(record, OLESTR("</"));
                Put(record, name);
                Put(record, OLESTR(">"));
            }
            self.LastOutputWasEndTag = true;
        });
    }

    // Does nothing when no tag is pending. Once the tag is closed, attributes are refused until
    // the next WriteStartElement.
    HRESULT STDMETHODCALLTYPE CloseStartTag() override {
        return RunInFrame(nullptr, 0, TQ_HERE,
                          [&](TQComException& record) { FinishStartTag(record); });
    }

    HRESULT STDMETHODCALLTYPE WriteCData(const OLECHAR* text) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            // The start tag is closed even when the text turns out to be empty, so the element
            // then ends as <n></n> and not as <n/>.
            FinishStartTag(record);
            if (text == nullptr || text[0] == 0) {
                return;
            }
            Put(record, OLESTR("<![CDATA["));
            // A "]]>" inside the text would end the section: its "]]" closes one section and
            // its ">" starts the next, so a reader joins the sections back into the text.
            const OleStringView terminator(OLESTR("]]>"));
            OleStringView rest(text);
            for (std::size_t found = rest.find(terminator); found != OleStringView::npos;
                 found = rest.find(terminator)) {
                Put(record, rest.substr(0, found));
                // For "a]]>b" the output is <![CDATA[a]]><![CDATA[]]]]><![CDATA[>b]]>, three
                // sections holding "a", "]]" and ">b".
                Put(record, OLESTR("]]><![CDATA[]]]]><![CDATA[>"));
                // The search goes on behind the terminator just handled, so every round shortens
                // the rest and the loop ends.
                rest.remove_prefix(found + terminator.size());
            }
            Put(record, rest);
            Put(record, OLESTR("]]>"));
        });
    }

    HRESULT STDMETHODCALLTYPE WriteString(const OLECHAR* text) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            // As in WriteCData, empty text still closes the start tag.
            FinishStartTag(record);
            if (text == nullptr || text[0] == 0) {
                return;
            }
            Put(record, Escape(text));
        });
    }

    // Works as WriteAttributeVariant does, with the element operations as its targets. Each of
    // them writes a complete element, so no start tag is left pending.
    HRESULT STDMETHODCALLTYPE WriteElementVariant(const OLECHAR* name,
                                                  const VARIANT* value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            const Scalar scalar = ScalarOf(value);
            switch (scalar.Kind) {
                case ScalarKind::Empty:
                    // An empty or null VARIANT becomes <name/>.
                    PassResultThrough(record, this->WriteElementString(name, OLESTR("")));
                    break;
                case ScalarKind::Signed:
                    PassResultThrough(record, this->WriteElementInt(name, scalar.Signed));
                    break;
                case ScalarKind::Unsigned:
                    // Decimal digits hold nothing that needs escaping, so they can go to
                    // ElementCore directly.
                    ElementCore(record, name, FormatUnsigned(scalar.Unsigned));
                    break;
                case ScalarKind::Real:
                    PassResultThrough(record, this->WriteElementDouble(name, scalar.Real));
                    break;
                case ScalarKind::Text:
                    PassResultThrough(record, this->WriteElementString(name, scalar.Text.c_str()));
                    break;
                case ScalarKind::Boolean:
                    PassResultThrough(record, this->WriteElementBool(name, scalar.Boolean));
                    break;
                case ScalarKind::Unsupported:
                    RaiseCode(record, E_FAIL,
                              OLESTR("Could not convert element value to a string"));
            }
        });
    }

    HRESULT STDMETHODCALLTYPE WriteElementDouble(const OLECHAR* name, double value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            ElementCore(record, name, FormatDouble(value));
        });
    }

    HRESULT STDMETHODCALLTYPE WriteElementInt(const OLECHAR* name, LONG value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            ElementCore(record, name, FormatSigned(value));
        });
    }

    HRESULT STDMETHODCALLTYPE WriteElementBool(const OLECHAR* name, bool value) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            ElementCore(record, name, value ? OLESTR("1") : OLESTR("0"));
        });
    }

    HRESULT STDMETHODCALLTYPE WriteElementString(const OLECHAR* name,
                                                 const OLECHAR* text) override {
        return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
            // Going through the start and end operations lets WriteString escape the text. The
            // count goes up and down again, so the depth is unchanged afterwards.
            PassResultThrough(record, this->WriteStartElement(name));
            // WriteString would close the start tag even for empty text; skipping it leaves the
            // tag pending, and the element ends as <name/>.
            if (text != nullptr && text[0] != 0) {
                PassResultThrough(record, this->WriteString(text));
            }
            PassResultThrough(record, this->WriteEndElement(name));
        });
    }

  protected:
    // Construction and destruction are protected because this layer is usable only as a base:
    // Self() relies on the object being a Writer.
    TQXMLWriterImpl() noexcept = default;
    ~TQXMLWriterImpl() = default;

  private:
    // Signed covers every integer that fits a LONG, whatever its VARIANT type; Unsigned is kept
    // for values above that range.
    enum class ScalarKind { Empty, Signed, Unsigned, Real, Text, Boolean, Unsupported };
    // A VARIANT's value reduced to what the writer can format.
    struct Scalar {
        // Kind says which one of the fields below holds the value; the others keep their defaults.
        // Starting as Unsupported means that a type nobody handles is refused and not written as
        // empty.
        ScalarKind Kind = ScalarKind::Unsupported;
        LONG Signed = 0;
        ULONG Unsigned = 0;
        double Real = 0.0;
        OleString Text;
        bool Boolean = false;
    };

    // The cast is valid because Writer derives from this very instantiation. A Writer with private
    // formatting fields has to name this template as a friend, as TQXMLFileWriter does.
    Writer& Self() noexcept { return static_cast<Writer&>(*this); }

    // All output of this layer passes through here. The length goes along with the pointer, so a
    // view into the middle of a longer text needs no terminator.
    void Put(TQComException& record, OleStringView text) {
        if (text.empty()) {
            return;
        }
        // WriteRaw belongs to a base that depends on a template parameter, so without "this->" the
        // name would not be looked up there.
        PassResultThrough(record, this->WriteRaw(text.data(), static_cast<LONG>(text.size())));
    }
    void Put(TQComException& record, const OLECHAR* text) { Put(record, OleStringView(text)); }

    void LineBreak(TQComException& record) {
        // With indenting off, neither line feeds nor spaces are put between elements.
        if (Self().IndentOn) {
            Put(record, OLESTR("\n"));
        }
    }
    void Indentation(TQComException& record) {
        if (!Self().IndentOn) {
            return;
        }
        // Two spaces per open element: a count of 3 gives six spaces, in three writes.
        for (LONG level = 0; level < Self().OpenElementCount; ++level) {
            Put(record, OLESTR("  "));
        }
    }
    // Content and child elements call this first, since neither may stand inside a start tag. When
    // nothing is pending it writes nothing.
    void FinishStartTag(TQComException& record) {
        if (Self().StartTagPending) {
            Put(record, OLESTR(">"));
            // The flag is cleared only after the ">" has been handed over.
            Self().StartTagPending = false;
        }
    }

    // The value is written exactly as given, so the caller must have escaped it. Both checks come
    // before the first write: a refused attribute leaves no partial output.
    void AttributeCore(TQComException& record, const OLECHAR* name, const OLECHAR* value) {
        if (name == nullptr || value == nullptr) {
            RaiseCode(record, E_FAIL, OLESTR("An XML Attribute must have a name and a value"));
        }
        // Attributes are accepted only between WriteStartElement and whatever closes that tag, be
        // it text, a child element, CloseStartTag or the end tag.
        if (!Self().StartTagPending) {
            RaiseCode(record, E_FAIL,
                      OLESTR("Cannot write attributes outside of an element start"));
        }
        Put(record, OLESTR(" "));
        Put(record, name);
        Put(record, OLESTR("=\""));
        Put(record, value);
        Put(record, OLESTR("\""));
    }

    // Writes a whole element in one go, for values that need no escaping: 5 under the name n gives
    // <n>5</n>. The open count is not touched, because the element is closed again before the
    // method returns.
    void ElementCore(TQComException& record, const OLECHAR* name, OleStringView value) {
        // The parent's start tag may still be pending and must be closed before a child begins.
        FinishStartTag(record);
        LineBreak(record);
        Indentation(record);
        Put(record, OLESTR("<"));
        Put(record, name);
        if (value.empty()) {
            Put(record, OLESTR("/>"));
        } else {
            Put(record, OLESTR(">"));
            Put(record, value);
            Put(record, OLESTR("</"));
            Put(record, name);
            Put(record, OLESTR(">"));
        }
        // The parent's end tag will see that a child came last and go on a line of its own.
        Self().LastOutputWasEndTag = true;
    }

    // The same table serves attribute values and text, so text never spans output lines.
    static OleString Escape(const OLECHAR* text) {
        OleString escaped;
        // Reserving up front spares repeated growth for ordinary texts; longer ones still grow as
        // needed.
        escaped.reserve(1024);
        if (text == nullptr) {
            return escaped;
        }
        // Each unit of the source is looked at once, so the ampersands of the added references are
        // not escaped again: a<b&c becomes a&lt;b&amp;c.
        for (const OLECHAR* unit = text; *unit != 0; ++unit) {
            switch (*unit) {
                // Line feeds and carriage returns go out as character references because an XML
                // reader would otherwise normalize them: a raw carriage return is read as a line
                // feed, and a raw line feed in an attribute as a space.
                case 10:
                    escaped += OLESTR("&#10;");
                    break;
                case 13:
                    escaped += OLESTR("&#13;");
                    break;
                case 34:
                    escaped += OLESTR("&quot;");
                    break;
                case 38:
                    escaped += OLESTR("&amp;");
                    break;
                case 39:
                    escaped += OLESTR("&apos;");
                    break;
                case 60:
                    escaped += OLESTR("&lt;");
                    break;
                case 62:
                    escaped += OLESTR("&gt;");
                    break;
                default:
                    escaped += *unit;
            }
        }
        return escaped;
    }

    static OleString Widen(const char* begin, const char* end) {
        OleString text;
        // std::to_chars yields plain ASCII here, so each char converts to one 16-bit unit of the
        // same value.
        for (const char* digit = begin; digit != end; ++digit) {
            text += static_cast<OLECHAR>(*digit);
        }
        return text;
    }
    template <class Integer>
    static OleString FormatInteger(Integer value) {
        char digits[32];
        // std::to_chars adds no terminator; result.ptr marks the end of the digits. The buffer is
        // ample: the longest 32-bit value, -2147483648, takes 11 characters.
        const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
        return Widen(digits, result.ptr);
    }
    static OleString FormatSigned(LONG value) { return FormatInteger(value); }
    // An unsigned value above 2147483647 has no 32-bit signed form; its own decimal value is
    // written rather than a negative wrap, so a reader gets the number that was given.
    static OleString FormatUnsigned(ULONG value) { return FormatInteger(value); }

    // "%.16g" as in the C locale: std::to_chars never uses the current locale's decimal point
    // or grouping. Infinities and not-a-number have no "%g" form that XML readers accept, so
    // they are written in the XML Schema spellings and the document stays well-formed.
    static OleString FormatDouble(double value) {
        if (std::isnan(value)) {
            return OLESTR("NaN");
        }
        if (std::isinf(value)) {
            return value < 0 ? OLESTR("-INF") : OLESTR("INF");
        }
        char digits[64];
        // Sixteen significant digits hide the usual binary noise: 0.1 + 0.2 is written as 0.3.
        // Some doubles need 17 digits to be read back bit for bit, so the last bit may differ
        // after a round trip.
        const std::to_chars_result result =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 16);
        return Widen(digits, result.ptr);
    }

    // Yields the value itself, or the one pointed to when the VARIANT holds a reference. Value has
    // to be the exact type behind the VARIANT's tag, because the untyped pointer is read at that
    // width.
    template <class Value>
    static Value Referred(const VARIANT* variant, Value direct) {
        if (!V_ISBYREF(variant)) {
            return direct;
        }
        // A null reference counts as the kind's zero.
        const auto* pointer = static_cast<const Value*>(V_BYREF(variant));
        return pointer == nullptr ? Value() : *pointer;
    }

    // Reduces a VARIANT to a Scalar without raising: whatever cannot be written comes back as
    // Unsupported, and the caller reports it in its own words. A null pointer ends that way too,
    // unlike VT_EMPTY, which is written as empty.
    static Scalar ScalarOf(const VARIANT* value) {
        Scalar scalar;
        if (value == nullptr) {
            return scalar;
        }
        // One reference to another VARIANT is followed. If that one refers to a further VARIANT,
        // its kind matches no case below and it ends as Unsupported.
        if (V_VT(value) == (VT_VARIANT | VT_BYREF)) {
            value = V_VARIANTREF(value);
            if (value == nullptr) {
                return scalar;
            }
        }
        // Dropping the reference flag lets one case serve both forms; Referred tests the flag
        // again on the original. An array flag stays in place, so arrays match no case and are
        // refused.
        const auto kind = static_cast<VARTYPE>(V_VT(value) & ~VT_BYREF);
        // The value is only read through this pointer.
        auto* variant = const_cast<VARIANT*>(value);
        switch (kind) {
            case VT_EMPTY:
            case VT_NULL:
                scalar.Kind = ScalarKind::Empty;
                break;
            case VT_I2:
                scalar.Kind = ScalarKind::Signed;
                scalar.Signed = Referred<SHORT>(value, V_I2(variant));
                break;
            case VT_I4:
                scalar.Kind = ScalarKind::Signed;
                scalar.Signed = Referred<LONG>(value, V_I4(variant));
                break;
            case VT_INT:
                scalar.Kind = ScalarKind::Signed;
                scalar.Signed = Referred<INT>(value, V_INT(variant));
                break;
            case VT_I1:
                scalar.Kind = ScalarKind::Signed;
                // A VT_I1 is a signed byte: its sign extension is its value, whatever the
                // signedness of char.
                // NOLINTNEXTLINE(bugprone-signed-char-misuse)
                scalar.Signed = static_cast<signed char>(Referred<CHAR>(value, V_I1(variant)));
                break;
            case VT_UI1:
                scalar.Kind = ScalarKind::Signed;
                // BYTE is unsigned, so a byte with all bits set is 255 here, while the same byte
                // as VT_I1 is -1.
                scalar.Signed = Referred<BYTE>(value, V_UI1(variant));
                break;
            case VT_UI2:
                scalar.Kind = ScalarKind::Signed;
                scalar.Signed = Referred<USHORT>(value, V_UI2(variant));
                break;
            case VT_UI4:
            case VT_UINT: {
                const ULONG number = kind == VT_UI4 ? Referred<ULONG>(value, V_UI4(variant))
                                                    : Referred<UINT>(value, V_UINT(variant));
                // 2147483647 still goes the signed way; 2147483648 is the first value to be kept
                // as Unsigned.
                if (number > static_cast<ULONG>(std::numeric_limits<LONG>::max())) {
                    scalar.Kind = ScalarKind::Unsigned;
                    scalar.Unsigned = number;
                } else {
                    scalar.Kind = ScalarKind::Signed;
                    scalar.Signed = static_cast<LONG>(number);
                }
                break;
            }
            case VT_R4:
                scalar.Kind = ScalarKind::Real;
                // Widening to double is exact, so the digits show the float's real value: 0.1
                // stored as a FLOAT is written as 0.1000000014901161.
                scalar.Real = Referred<FLOAT>(value, V_R4(variant));
                break;
            case VT_R8:
                scalar.Kind = ScalarKind::Real;
                scalar.Real = Referred<DOUBLE>(value, V_R8(variant));
                break;
            case VT_DATE:
                // The day number since 30 December 1899, the fraction being the time of day.
                scalar.Kind = ScalarKind::Real;
                // A date is therefore written as a number and not in calendar form: noon on 31
                // December 1899 is 1.5.
                scalar.Real = Referred<DATE>(value, V_DATE(variant));
                break;
            case VT_BSTR: {
                const BSTR text = Referred<BSTR>(value, V_BSTR(variant));
                scalar.Kind = ScalarKind::Text;
                // A null BSTR stands for an empty string, so the kind stays Text and the text
                // stays empty.
                if (text != nullptr) {
                    scalar.Text.assign(text, SysStringLen(text));
                }
                break;
            }
            case VT_BOOL:
                scalar.Kind = ScalarKind::Boolean;
                // VARIANT_TRUE is -1, so the test is against zero and not against 1.
                scalar.Boolean = Referred<VARIANT_BOOL>(value, V_BOOL(variant)) != 0;
                break;
            default:
                break;
        }
        return scalar;
    }
};

}  // namespace tq

// The writer answers for its interface and every interface up that interface's chain.
template <class Writer, class Interface>
struct InterfaceTraits<tq::TQXMLWriterImpl<Writer, Interface>> {
    // The layer has no identifier of its own: it answers with that of Interface, and Base carries
    // on from there up the chain.
    static const IID& Id() { return InterfaceTraits<Interface>::Id(); }
    using Base = typename InterfaceTraits<Interface>::Base;
};
