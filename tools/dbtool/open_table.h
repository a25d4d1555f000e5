// open_table.h - how dbtool opens a table, with one clear message on failure.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "table/table.h"

namespace dbtool {

// `share` deny all: the table is to be this tool's alone (a bulk append);
// another program holding it open is said as such.
std::unique_ptr<dbase::Table> openTable(const std::string& path, bool forWriting, std::ostream& err,
                                        dbase::ShareMode share = dbase::ShareMode::denyNone);

// The records worth visiting: the header count, but not past the data the file holds.
uint32_t recordsToVisit(const dbase::FileFacts& f);

}  // namespace dbtool
