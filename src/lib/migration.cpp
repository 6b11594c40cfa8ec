#include "lib/migration.hpp"

namespace kestrune {

aerie::Status migrate_legacy_data(const aerie::ApplicationHandle&) {
    return aerie::success();
}

} // namespace kestrune
