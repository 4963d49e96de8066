// The checks of a load's mappings against class models: the latest model, which every target
// must exist in, and the oldest one, whose classes and attributes must all reach the latest.
#pragma once

#include <string>
#include <vector>

#include "check.h"
#include "findings.h"
#include "model_host.h"

// Class rename targets, OfClass classes and route targets that the latest model does not have.
// A target counts as the service would use it on data of its own revision: carried on through
// the later revisions first, so that a name that a later revision renames again is checked as
// it ends. A route target is walked step by step on its class, as the host is asked to
// validate it. One error a target, at the statement that made it.
std::vector<Finding> CheckAgainstLatestModel(const tq::check::LoadReading& reading,
                                             const ClassModel& latest);

// Every class of the oldest model, and every attribute that it declares, carried through all
// revisions by the service's own queries, must reach a class and an attribute that the latest
// model has. One error each that does not, at the statement where its chain ends (the oldest
// model's file, `oldest_path`, when no revision maps it).
std::vector<Finding> CheckCarriedFromOldestModel(const tq::check::LoadReading& reading,
                                                 const ClassModel& oldest,
                                                 const std::string& oldest_path,
                                                 const ClassModel& latest);
