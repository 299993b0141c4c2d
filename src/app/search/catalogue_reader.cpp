#include "app/search/catalogue_reader.h"

#include "app/search/raw_statement.h"
#include "app/utils/background.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

namespace veskar::search {

std::int64_t CatalogueReader::read(const Progress& progress) {
    progress_ = progress;
    done_ = 0;
    read_char_map();
    total_ = single_value(db_, "SELECT COUNT(*) FROM indexed_files") +
             single_value(db_, "SELECT COUNT(*) FROM file_content_index");
    read_files();
    read_contents();
    return total_;
}

void CatalogueReader::read_char_map() {
    // The characters the catalogue uses most, from a sample, decide the compact codes.
    like::CharMap counts;
    RawStatement sample(db_, "SELECT content_text FROM file_content_index LIMIT 3000");
    std::size_t sampled = 0;
    while (sampled < (std::size_t(16) << 20) && sample.step()) {
        counts.count(sample.bytes(0));
        sampled += sample.bytes(0).size();
    }
    RawStatement names(db_, "SELECT file_name FROM indexed_files LIMIT 20000");
    while (names.step()) counts.count(names.bytes(0));
    map_ = counts.build();
}

void CatalogueReader::read_files() {
    RawStatement files(db_,
                       "SELECT id, directory_id, file_name, file_path, file_ext, size_bytes, modified_at, "
                       "indexed_at FROM indexed_files ORDER BY id");
    while (files.step()) {
        CatalogueFile file;
        file.id = files.int64(0);
        file.directory_id = files.int64(1);
        file.file_name = files.text(2);
        file.size_bytes = files.int64(5);
        file.modified_at = files.text(6);
        const QString indexed_at = files.text(7);
        file.indexed_at = indexed_at == last_indexed_at_ ? last_indexed_at_ : (last_indexed_at_ = indexed_at);
        file.ext = files_.intern_ext(files.text(4));
        files_.add(file, files.text(3), map_);
        row_read();
    }
}

void CatalogueReader::read_contents() {
    // This thread reads and folds the rows; a second one adds their characters to the lists as
    // they come. It reads rows only below the published count, which this thread raises after a
    // row is complete; the store's tables are reserved so that no append moves them while it reads.
    const std::int64_t expected_rows = single_value(db_, "SELECT COUNT(*) FROM file_content_index");
    contents_.reserve_rows(std::size_t(std::max<std::int64_t>(expected_rows, 0)) + 16);
    std::mutex mutex;
    std::condition_variable more;
    std::uint32_t published = 0;
    bool finished = false;
    background::Task<void> worker = background::Pool::shared().run([&] {
        std::uint32_t next = 0;
        for (;;) {
            std::uint32_t upto = 0;
            bool last = false;
            {
                std::unique_lock<std::mutex> lock(mutex);
                more.wait(lock, [&] { return published > next || finished; });
                upto = published;
                last = finished;
            }
            for (; next < upto; ++next) contents_.list_row(next);
            if (last && next >= upto) break;
        }
    });
    bool handed_over = true;
    const auto publish = [&](bool end) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            published = std::uint32_t(contents_.rows().size());
            finished = end;
        }
        more.notify_one();
    };
    const auto stop_worker = [&] {
        if (!handed_over) return;
        publish(true);
        handed_over = false;
        worker.get();  // its failure, if any
    };
    try {
        RawStatement rows(db_, "SELECT file_id, source_label, content_text FROM file_content_index ORDER BY file_id, id");
        std::int64_t current_file = 0;
        std::uint32_t content_slot = NONE;
        std::string folded;
        const auto finish = [&] {
            if (content_slot == NONE) return;
            contents_.close_content(content_slot);
            files_.set_content(contents_.contents()[content_slot].file, content_slot);
            content_slot = NONE;
        };
        bool first = true;
        while (rows.step()) {
            const std::int64_t file_id = rows.int64(0);
            if (first || file_id != current_file) {
                finish();
                first = false;
                current_file = file_id;
                const std::uint32_t slot = files_.slot_of_id(file_id);
                if (slot != NONE) content_slot = contents_.open_content(slot);
            }
            row_read();
            if (content_slot == NONE) continue;  // rows of a missing file (foreign keys off)
            folded.clear();
            // Rows straight from the store are folded from their own bytes.
            like::append_folded(folded, rows.bytes(2), map_);
            // More rows than counted (another writer): the lists are finished here.
            if (handed_over && contents_.rows_full()) stop_worker();
            const std::uint32_t label = files_.intern_label(rows.text(1));
            if (handed_over) {
                contents_.store_row(content_slot, label, folded);
                if ((contents_.rows().size() & 255) == 0) publish(false);
            } else {
                contents_.append_row(content_slot, label, folded);
            }
        }
        finish();
        stop_worker();
        contents_.mark_listed();
    } catch (...) {
        if (handed_over) {
            publish(true);
            worker.wait();
        }
        throw;
    }
}

}  // namespace veskar::search
