// index_commands.h - dbtool's production index commands: tags, keys, index, verify, reindex.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "index/production_index.h"

namespace dbtool {

// True when args[0] names one of the index commands.
bool isIndexCommand(const std::vector<std::string>& args);
// Runs one (args as for run()).
int runIndexCommand(const std::vector<std::string>& args, Io io);

// Opens the table's production index so that writes keep its tags right.
// ok with a null index when the table has none; false (message written)
// when it has one that cannot be opened.
bool followProductionIndex(dbase::Table& table, std::unique_ptr<dbase::ProductionIndex>& index, std::ostream& err);

}  // namespace dbtool
