// tqmigrate's host object: the class model's answers, and the progress of a load on standard
// error, as git shows the progress of a long operation.
#include "progress_host.h"

#include <string>
#include <utility>

// Passes the service's questions about classes to the model host unchanged, and turns each
// progress call of a load into text on the stream. The caller puts LoadStarting and LoadEnded
// around a load; in between, LoadProgress decides from the mode, the terminal flag and the time
// since the start whether to write. On a terminal it leaves the line open, and LoadEnded ends it.
ProgressHost::ProgressHost(ComPtr<ModelHost> model, ProgressShown shown, std::ostream& out,
                           bool terminal)
    : Model(std::move(model)),
      Shown(shown),
      Out(out),
      Terminal(terminal),
      LoadStart(std::chrono::steady_clock::now()) {}

void ProgressHost::LoadStarting() {
    LoadStart = std::chrono::steady_clock::now();
    LineOpen = false;
}

void ProgressHost::LoadEnded() {
    // Only a step written to a terminal sets the flag, so a silent load, or one logged line by
    // line, gets no blank line here.
    if (LineOpen) {
        Out << "\n" << std::flush;
        LineOpen = false;
    }
}

HRESULT STDMETHODCALLTYPE ProgressHost::get_SuperClasses(BSTR strClassName,
                                                         SAFEARRAY** SuperClasses) {
    return Model->get_SuperClasses(strClassName, SuperClasses);
}

HRESULT STDMETHODCALLTYPE ProgressHost::ValidateAttribute(BSTR strClassName, BSTR strAttribute,
                                                          BSTR strIndex, VARIANT_BOOL* pbIsValid,
                                                          BSTR* strReturnClass) {
    return Model->ValidateAttribute(strClassName, strAttribute, strIndex, pbIsValid,
                                    strReturnClass);
}

HRESULT STDMETHODCALLTYPE ProgressHost::LoadProgress(LONG lFilesRead, LONG lFilesListed) {
    if (Shown == ProgressShown::Never) {
        return S_OK;
    }
    // A step at exactly one second is still silent; one at 1.2 seconds shows.
    if (Shown == ProgressShown::OnSlowLoadsToATerminal &&
        (!Terminal || std::chrono::steady_clock::now() - LoadStart <= std::chrono::seconds(1))) {
        return S_OK;
    }
    const std::string text = "tqmigrate: loading: " + std::to_string(lFilesRead) + " of " +
                             std::to_string(lFilesListed) + " files read";
    if (Terminal) {
        // The line is rewritten in place; the last step's stays.
        Out << "\r" << text << std::flush;
        LineOpen = true;
    } else {
        Out << text << "\n" << std::flush;
    }
    return S_OK;
}
