// The benchmark cases, registered by main after the generator's smoke check.
#pragma once

namespace tqbench {

void RegisterLoadCases();
void RegisterQueryCases();

}  // namespace tqbench
