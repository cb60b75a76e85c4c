#include "ImporterPrototypes.h"

#include "ImporterCSV.h"
#include "ImporterDB.h"
#include "ImporterFileDir.h"
#include "ImporterFixedColumn.h"
#include "ImporterShoeBox.h"
#include "ImporterXMLFileList.h"

namespace ORVANE
{
void createImporterPrototypes()
{
    // One function-local static per importer; the registry only points to them.
    static ImporterCSV csv;
    static ImporterDB database;
    static ImporterFileDir fileDir;
    static ImporterFixedColumn fixedColumns;
    static ImporterShoeBox shoeBox;
    static ImporterXMLFileList xmlFileList;
}
} // namespace ORVANE
