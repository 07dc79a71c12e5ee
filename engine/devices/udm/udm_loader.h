// The loader of user-defined model libraries: every "*.so" of the directory the host names that
// other users cannot change and that carries the marker is given the engine's services, and each
// valid row of its model table is registered.
#pragma once

#include "engine/devices/udm/udm_registry.h"

namespace qjeng {

// Loads the libraries of dir in bytewise order of their names. A null or missing directory loads
// nothing and says nothing. Failures and warnings go to report.error, confirmations to
// report.info; keyed messages go to the message system.
void UdmLoadDirectory(const char *dir, const UdmReport &report);

// Walks the rows of a table (at most count rows) of library file; the number of rows registered.
// A table without its end row within count gives the load-failure text after its rows.
int32_t UdmLoadTable(const ModelTableRow *rows, size_t count, std::string_view file, const UdmReport &report);

} // namespace qjeng
