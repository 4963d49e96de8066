// The benchmark cases, registered by main after the generator's smoke check.
#pragma once

namespace tq::bench {

void RegisterLoadCases();
void RegisterQueryCases();
void RegisterRegistryCases();
void RegisterModelCases();

}  // namespace tq::bench
