// The host object that tqmigrate gives the service: the class model answers the service's
// questions about classes, and a load through LoadRevisionMappingFilesWithLog tells it how far
// it has got, which it shows on standard error.
#pragma once

#include <chrono>
#include <ostream>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/comptr.h>
#include <tqplatform/implements.h>

#include "model_host.h"

// When a load's progress is shown.
enum class ProgressShown {
    Never,
    // When the load has taken more than a second and standard error is a terminal.
    OnSlowLoadsToATerminal,
    // From the first step, whatever standard error is.
    Always,
};

class ProgressHost final
    : public tq::Implements<ProgressHost, ITQMigrationCB, ITQMigrationProgress> {
  public:
    // out: where the progress goes; terminal: whether it is a terminal, whose line is rewritten
    // at each step (otherwise each step is a line of its own).
    ProgressHost(ComPtr<ModelHost> model, ProgressShown shown, std::ostream& out, bool terminal);

    // Around each load: the time of a slow load counts from its start, and a rewritten line is
    // ended after it.
    void LoadStarting();
    void LoadEnded();

    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override;
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute, BSTR strIndex,
                                                VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override;
    HRESULT STDMETHODCALLTYPE LoadProgress(LONG lFilesRead, LONG lFilesListed) override;

  private:
    ComPtr<ModelHost> Model;
    ProgressShown Shown;
    std::ostream& Out;
    bool Terminal;
    std::chrono::steady_clock::time_point LoadStart;
    // Whether a line of the running load stands on the terminal, unended.
    bool LineOpen = false;
};
