#include "ImporterPrototypes.h"

namespace ORVANE
{
void createImporterPrototypes()
{
    // One function-local static per importer; the registry only points to them.
}
} // namespace ORVANE
