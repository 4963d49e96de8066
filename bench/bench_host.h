// The benchmarks' host callback: answers from a generated set's class model through hash
// tables, so that the service's own work, not the host's, is what a route query measures, and
// counts every call the service makes.
#pragma once

#include <cstdint>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/implements.h>

#include "generator.h"

namespace tq::bench {

class BenchHost final : public tq::Implements<BenchHost, ITQMigrationCB> {
  public:
    explicit BenchHost(const HostModel& model) : Model(&model) {}

    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override;
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute, BSTR strIndex,
                                                VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override;

    std::uint64_t Calls() const noexcept { return SuperClassCalls + ValidateCalls; }

  private:
    const HostModel* Model;  // the set's, which outlives the host
    std::uint64_t SuperClassCalls = 0;
    std::uint64_t ValidateCalls = 0;
};

}  // namespace tq::bench
