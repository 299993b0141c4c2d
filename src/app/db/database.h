#pragma once

// The catalogue database: opening connections, schema creation, column migrations and the seeding
// of the administrator account.

#include "app/db/sqlite.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace veskar::db {

// An open connection with foreign keys on; default path DB_PATH.
std::unique_ptr<Connection> get_connection(const QString& path = QString());

// The version of the catalogue's format that this program writes, kept in SQLite's user_version
// so that other tools can read it. A catalogue with a higher number is refused.
inline constexpr std::int64_t SCHEMA_VERSION = 1;

// Creates what is missing, migrates, seeds the administrator and records the format's version, all
// in one transaction on a connection of its own: a start that fails part-way leaves the file as it
// was, and a start with nothing to change writes nothing. Refuses, without writing, a catalogue of
// a newer version.
void initialize_database(const QString& path = QString());

void _apply_migrations(Connection& conn);
void _ensure_column(Connection& conn, const QString& table, const QString& column, const QString& definition);
void _seed_default_admin(Connection& conn);
// The generation row and the triggers that advance it (see catalogue_generation).
void _ensure_generation(Connection& conn);

struct AdminRow {
    std::int64_t id = 0;
    QString password_salt;
    QString password_hash;
    std::int64_t force_password_change = 0;
};
void _migrate_legacy_admin_password(Connection& conn, const AdminRow& row);

}  // namespace veskar::db
