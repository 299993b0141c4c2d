#pragma once

// The files the last addition put first: a set of paths. A set taken from a search index list also
// keeps one flag per slot of that list's catalogue table, so that sorting a hundred thousand
// pinned files on every keystroke reads a byte per hit instead of looking up each hit's path; the
// paths themselves are built only when something asks for them.

#include "app/search/result_list.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace veskar {

class PinnedPaths {
public:
    PinnedPaths() = default;
    PinnedPaths(QSet<QString> paths);  // NOLINT(google-explicit-constructor): a set of paths is one
    // The files of the table whose slot is flagged (one byte per slot).
    static PinnedPaths of_slots(std::shared_ptr<const CatalogueTable> table, std::vector<std::uint8_t> slot_flags);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString& path) const { return paths().contains(path); }
    void insert(const QString& path);
    bool remove(const QString& path);
    void clear();
    const QSet<QString>& paths() const;
    QList<QString> values() const { return paths().values(); }
    bool operator==(const PinnedPaths& other) const { return paths() == other.paths(); }

    // For each hit of the table, whether its file is pinned. The flags per slot are kept for the
    // next call on the same table (a table the index has since changed is a new table).
    std::vector<std::uint8_t> flags_of(const std::shared_ptr<const CatalogueTable>& table,
                                       const std::vector<SearchHit>& hits) const;

private:
    void forget_slots();

    mutable std::optional<QSet<QString>> paths_;  // absent until built from the slots
    // Held, not watched: the index changes a table in place when nobody else holds it.
    mutable std::shared_ptr<const CatalogueTable> table_;
    mutable std::vector<std::uint8_t> slot_flags_;  // per slot of table_
    qsizetype flagged_ = 0;                         // slots flagged while paths_ is absent
};

}  // namespace veskar
