/*
 * Shrinks a connection's page cache to the whole-read size while the object lives, then sets it
 * back to the normal size when it is destroyed.
 */
#include "index/WholeReadCache.h"

#include <sqlite3.h>

#include <string>

namespace tess {

WholeReadCache::WholeReadCache(sqlite3* db)
    : m_db(db)
{
    setCacheSize(m_db, kWholeReadKiB);
}

WholeReadCache::~WholeReadCache()
{
    setCacheSize(m_db, kCacheKiB);
}

void WholeReadCache::setCacheSize(sqlite3* db, int kibibytes)
{
    // A null connection has no cache to resize, so both the constructor and the destructor accept
    // one.
    if (db == nullptr) {
        return;
    }
    // A negative size is in KiB.
    const std::string sql = "PRAGMA cache_size=-" + std::to_string(kibibytes);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace tess
