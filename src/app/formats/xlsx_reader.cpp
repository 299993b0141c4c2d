/*
 * Reads an xlsx package in two stages. The constructors index the archive's member names and then
 * follow relationships from the package root to the workbook part, its sheet list, the styles and
 * the place of the shared-string table. Cell contents wait for read_cells, which loads the shared
 * strings on first need and streams one sheet's cells to a callback without holding the sheet in
 * memory. Every part is pulled through XmlPart, and the bytes read add up in one spent_ counter
 * against one budget_, so reading a sheet twice costs its size twice.
 */
#include "app/formats/xlsx_reader.h"

#include "app/formats/xlsx_values.h"
#include "app/formats/xml_guard.h"
#include "app/formats/zip_archive.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <optional>

namespace veskar::formats {
namespace {

using detail::xlsx_failure;

// ---------------------------------------------------------------------------------------------
// Limits against hostile documents. Real workbooks stay far below all of them. The guard in front
// of the XML parser has its own (xml_guard.cpp).

constexpr int MAX_DEPTH = 128;
constexpr int MAX_NAMESPACES_IN_SCOPE = 128;    // prefix lookup is linear in the declarations
// Reaching one of the limits from here down to the string pool does not fail the workbook: surplus
// sheets, relationships, styles, formats and strings are left out, and overlong names and text are
// cut. The depth and namespace limits above throw instead.
constexpr qsizetype MAX_SHEETS = 65536;
constexpr qsizetype MAX_SHEET_NAME = 1024;
constexpr qsizetype MAX_RELATIONSHIPS = 65536;
constexpr qsizetype MAX_STYLES = 1 << 20;
constexpr qsizetype MAX_NUMBER_FORMATS = 65536;
// The shared-string table is the one thing a workbook makes the reader hold whole: these bound it
// to 64 MB of text and 32 MB of offsets, so that one workbook costs at most about 150 MB.
constexpr qsizetype MAX_SHARED_STRINGS = 8 << 20;
// At two bytes a unit this is the 64 MB named above. It also keeps pool offsets well inside
// quint32, the type in which they are stored.
constexpr qsizetype MAX_STRING_POOL = 32 << 20;  // UTF-16 units for the whole shared-string table
// Capacity in UTF-16 units reserved for a block of shared strings. Blocks are filled only up to
// their capacity, so text already stored is not copied again as the table grows.
constexpr qsizetype STRING_BLOCK = 1 << 20;
constexpr qint64 CHUNK_BYTES = 64 * 1024;

// ---------------------------------------------------------------------------------------------
// XmlPart: pulls one archive member through the guard into QXmlStreamReader, chunk by chunk, and
// refuses entity declarations, deep nesting and piles of namespace declarations.

class XmlPart {
public:
    // The byte counter is held by reference and outlives this object: each part opened later goes
    // on counting from where the previous one stopped.
    XmlPart(const ZipReader& zip, qint64 index, qint64& spent, qint64 budget)
        : member_(zip.open(index)), spent_(spent), budget_(budget) {}

    // Returns the next token, feeding the parser whenever it runs dry. The parser starts without
    // data, so the first call always begins with the feeding step. Once the root element has
    // closed, further calls keep returning EndDocument.
    QXmlStreamReader::TokenType next() {
        for (;;) {
            if (done_) return QXmlStreamReader::EndDocument;
            const QXmlStreamReader::TokenType token = xml_.readNext();
            // For QXmlStreamReader this error only means that more data is needed, and parsing
            // resumes after addData. It has to be tested before hasError(), which would otherwise
            // turn every chunk boundary into a failure.
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                // The end was already announced to the guard and the parser still wants more, so
                // the document is cut off.
                if (eof_) throw xlsx_failure(QStringLiteral("XML ends early"));
                const QByteArray chunk = member_->read_chunk(CHUNK_BYTES);
                spent_ += chunk.size();
                if (spent_ > budget_) throw xlsx_failure(QStringLiteral("workbook too large"));
                // An empty chunk marks the end of the member. It still goes through the guard with
                // the end flag set, and the parser gets one more try with whatever comes out.
                eof_ = chunk.isEmpty();
                xml_.addData(guard_.feed(chunk, eof_));
                continue;
            }
            if (xml_.hasError()) throw xlsx_failure(xml_.errorString());
            switch (token) {
            case QXmlStreamReader::StartElement: {
                if (++depth_ > MAX_DEPTH) throw xlsx_failure(QStringLiteral("XML nested too deeply"));
                // This counts the declarations made on this element alone, so the count is stacked
                // and taken off again when the element ends. With 3 on the root and 2 on a child,
                // in_scope_ is 5 inside the child and 3 after it.
                const int declared = int(xml_.namespaceDeclarations().size());
                namespaces_.push_back(declared);
                in_scope_ += declared;
                if (in_scope_ > MAX_NAMESPACES_IN_SCOPE) throw xlsx_failure(QStringLiteral("too many namespaces"));
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth_;
                if (!namespaces_.empty()) {
                    in_scope_ -= namespaces_.back();
                    namespaces_.pop_back();
                }
                // The root's end tag itself is still returned; the next call reports EndDocument
                // without reading the remaining bytes of the member.
                if (depth_ == 0) done_ = true;  // nothing after the root element matters
                break;
            case QXmlStreamReader::DTD:
                // Entities are how XML bombs and external references work; workbooks need none.
                if (!xml_.entityDeclarations().isEmpty())
                    throw xlsx_failure(QStringLiteral("entity declarations are refused"));
                // A DTD without entity declarations passes as an ordinary token, which the loops
                // in this reader ignore.
                break;
            case QXmlStreamReader::EndDocument:
                done_ = true;
                break;
            default:
                break;
            }
            return token;
        }
    }

    // Gives access to the current token. Names, attributes and text taken from it as views must be
    // used or copied before the next call of next().
    const QXmlStreamReader& xml() const { return xml_; }

private:
    std::unique_ptr<ZipReader::MemberStream> member_;
    qint64& spent_;
    qint64 budget_;
    detail::XmlGuard guard_;
    QXmlStreamReader xml_;
    bool eof_ = false;
    bool done_ = false;
    int depth_ = 0;
    // Number of namespace declarations per open element, innermost last; in_scope_ is their sum.
    std::vector<int> namespaces_;
    int in_scope_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Element names. Matching is on local names within the transitional and Strict SpreadsheetML
// namespaces (and the package relationship namespace), so both flavours read alike.

enum class Tag : quint8 {
    // Other stands for whatever is not recognised, including a familiar name in a foreign
    // namespace. The readers push it on their stacks as well, so that stack size equals element
    // depth.
    Other, Relationship, Workbook, WorkbookPr, Sheets, Sheet, NumFmts, NumFmt, CellXfs, Xf, Sst, Si, R,
    T, RPh, SheetData, Row, C, V, Is
};

// An empty namespace is accepted too, so parts written without an xmlns declaration are still
// understood.
bool known_namespace(QStringView ns) {
    return ns.isEmpty() || ns == u"http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
           ns == u"http://purl.oclc.org/ooxml/spreadsheetml/main" ||
           ns == u"http://schemas.openxmlformats.org/package/2006/relationships";
}

// Names are compared only with those of the same length class, which keeps the cost per element
// low. A new tag of one to three letters must go under the case of its length; placed under
// default it would never match.
Tag tag_of(const QXmlStreamReader& xml) {
    if (!known_namespace(xml.namespaceUri())) return Tag::Other;
    const QStringView n = xml.name();
    switch (n.size()) {
    case 1:
        if (n == u"r") return Tag::R;
        if (n == u"t") return Tag::T;
        if (n == u"c") return Tag::C;
        if (n == u"v") return Tag::V;
        break;
    case 2:
        if (n == u"si") return Tag::Si;
        if (n == u"xf") return Tag::Xf;
        if (n == u"is") return Tag::Is;
        break;
    case 3:
        if (n == u"sst") return Tag::Sst;
        if (n == u"rPh") return Tag::RPh;
        if (n == u"row") return Tag::Row;
        break;
    default:
        if (n == u"sheet") return Tag::Sheet;
        if (n == u"sheets") return Tag::Sheets;
        if (n == u"workbook") return Tag::Workbook;
        if (n == u"workbookPr") return Tag::WorkbookPr;
        if (n == u"numFmts") return Tag::NumFmts;
        if (n == u"numFmt") return Tag::NumFmt;
        if (n == u"cellXfs") return Tag::CellXfs;
        if (n == u"sheetData") return Tag::SheetData;
        if (n == u"Relationship") return Tag::Relationship;
        break;
    }
    return Tag::Other;
}

// Text gathered from one or more text nodes, cut the way detail::XmlGuard cuts a single node.
class TextCollector {
public:
    void clear() {
        text_.clear();
        visible_ = 0;
        white_run_ = 0;
        full_ = false;
    }
    // Adds a piece of text, with the counters carried over from earlier pieces, so the result does
    // not depend on where white space or the limit falls between nodes. With limits of 3 visible
    // characters and 2 white ones, "a", three blanks and "bcd" give "a", two blanks and "bc".
    void append(QStringView piece) {
        if (full_) return;
        const qsizetype n = piece.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = piece[i];
            if (is_white_space(c.unicode())) {
                // White space past the run limit is dropped but does not end the text; a later
                // visible character starts a fresh run. White space does not count towards
                // visible_.
                if (white_run_ >= XlsxReader::WHITE_SPACE_RUN_LIMIT) continue;
                ++white_run_;
                text_.append(c);
                continue;
            }
            // The text is closed only when one visible character too many arrives, so white space
            // following the last permitted one is still kept, up to the run limit.
            if (visible_ >= XlsxReader::CELL_TEXT_LIMIT) {
                full_ = true;
                return;
            }
            white_run_ = 0;
            ++visible_;
            text_.append(c);
            // A surrogate pair is taken whole and counted once, so the limit cannot split it.
            if (c.isHighSurrogate() && i + 1 < n && piece[i + 1].isLowSurrogate()) text_.append(piece[++i]);
        }
    }
    const QString& text() const { return text_; }

private:
    QString text_;
    qsizetype visible_ = 0;
    qsizetype white_run_ = 0;
    bool full_ = false;
};

// ---------------------------------------------------------------------------------------------
// Part names and relationships.

struct Relationship {
    // The key by which a sheet entry in the workbook part refers to this relationship.
    QString id;
    QString type;    // the last segment of the relationship type
    QString target;  // resolved part name, without a leading slash
};

// Keeps the trailing slash, so a relative target can be appended directly: "xl/workbook.xml" gives
// "xl/", and a part at the root gives an empty string.
QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// "xl/workbook.xml" becomes "xl/_rels/workbook.xml.rels". Without a slash lastIndexOf gives -1, so
// the folder is empty and the name whole: "workbook.xml" becomes "_rels/workbook.xml.rels".
QString rels_part_for(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target relative to the source part's folder, or absolute from the package root.
QString resolve_target(const QString& source_folder, QString target) {
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The folder must be empty or end in a slash. With "xl/" the target "../media/a.png" joins to
    // "xl/../media/a.png" and resolves to "media/a.png".
    const QString joined = target.startsWith(QLatin1Char('/')) ? target : source_folder + target;
    QStringList parts;
    for (const QString& segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) {
            // A ".." at the package root has nothing to remove and is ignored, so a target cannot
            // lead above the root.
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts.append(segment);
    }
    return parts.join(QLatin1Char('/'));
}

// The transitional and Strict type addresses differ in front of the last slash but share the final
// word, so comparing that word serves both. Text without a slash is returned whole.
QString last_segment(QStringView type) {
    const qsizetype slash = type.lastIndexOf(QLatin1Char('/'));
    return type.mid(slash + 1).toString();
}

// A missing attribute arrives as an empty view and counts as false.
bool is_true(QStringView value) {
    const QStringView v = value.trimmed();
    return v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
}

// Accepts plain ASCII digits with optional blanks around them; signs, fractions and empty text
// give nullopt. The cap of 18 digits keeps the value below 10^18, which fits qint64, so the loop
// needs no overflow check.
std::optional<qint64> parse_index(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty() || t.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "B12" -> column 2, row 12; false when the text is not such a reference.
bool parse_cell_reference(QStringView ref, qint64& row, qint64& column) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 0x80) {
        // Column letters are digits 1 to 26 in base 26 without a zero: "AB" gives 1, then 1 * 26 +
        // 2 = 28.
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        // Stops long runs of letters well before the multiplication could overflow.
        if (col > 100'000'000) return false;
        ++i;
    }
    if (i == 0) return false;
    const auto r = parse_index(ref.mid(i));
    // Rows count from 1, so "B0" is refused, as is "B" without digits. The output arguments are
    // written only after every check has passed.
    if (!r || *r == 0) return false;
    row = *r;
    column = col;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// XlsxReader

XlsxReader::XlsxReader(const QString& path) : zip_(std::make_unique<ZipReader>(path)) { load(); }

// The archive reader is built on the member bytes_, not on the argument, so bytes_ has to be
// initialised before zip_.
XlsxReader::XlsxReader(const QByteArray& bytes) : bytes_(bytes), zip_(std::make_unique<ZipReader>(bytes_)) {
    load();
}

XlsxReader::~XlsxReader() = default;

// Part names as the relationships spell them may differ in letter case from the archive's (an
// exact match wins). Looked up through an index: hostile workbooks list thousands of sheets.
qint64 XlsxReader::find_part(const QString& name) const {
    if (name.isEmpty()) return -1;
    // The name is tried as written before its percent-decoded form, each first exactly and then
    // without regard to case. A case-insensitive hit on the written name therefore comes before an
    // exact hit on the decoded one.
    for (const QString& candidate : {name, QUrl::fromPercentEncoding(name.toUtf8())}) {
        if (const auto it = member_index_.constFind(candidate); it != member_index_.constEnd()) return *it;
        if (const auto it = member_index_ci_.constFind(candidate.toLower()); it != member_index_ci_.constEnd())
            return *it;
        // Without a percent sign the decoded form is the same name, so a second round could find
        // nothing new.
        if (!name.contains(QLatin1Char('%'))) break;
    }
    return -1;
}

namespace {

// Collects a .rels part's internal relationships in document order, with targets already resolved
// to part names. A malformed part throws; it is for the caller to decide whether that matters.
QList<Relationship> read_relationships(const ZipReader& zip, qint64 index, const QString& source_folder,
                                       qint64& spent, qint64 budget) {
    QList<Relationship> result;
    XmlPart part(zip, index, spent, budget);
    for (;;) {
        const auto token = part.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (token != QXmlStreamReader::StartElement || tag_of(part.xml()) != Tag::Relationship) continue;
        const QXmlStreamAttributes attributes = part.xml().attributes();
        // External targets name something outside the package, so they must not be resolved to a
        // member.
        if (attributes.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0) continue;
        if (result.size() >= MAX_RELATIONSHIPS) continue;
        result.append({attributes.value(QLatin1String("Id")).toString(),
                       last_segment(attributes.value(QLatin1String("Type"))),
                       resolve_target(source_folder, attributes.value(QLatin1String("Target")).toString())});
    }
    return result;
}

// The first match in document order wins. The pointer leads into the list and is valid only while
// the list is left unchanged.
const Relationship* find_relationship_of_type(const QList<Relationship>& rels, const QString& type) {
    for (const Relationship& rel : rels)
        if (rel.type == type) return &rel;
    return nullptr;
}

// The kind comes from the relationship type, since a sheet's entry in the workbook does not give
// it. has_cells later lets only worksheets and macro sheets through.
XlsxReader::SheetKind kind_of(const QString& type) {
    if (type == QLatin1String("worksheet")) return XlsxReader::SheetKind::Worksheet;
    if (type == QLatin1String("chartsheet")) return XlsxReader::SheetKind::Chartsheet;
    if (type == QLatin1String("dialogsheet")) return XlsxReader::SheetKind::Dialogsheet;
    if (type == QLatin1String("xlMacrosheet") || type == QLatin1String("xlIntlMacrosheet"))
        return XlsxReader::SheetKind::Macrosheet;
    return XlsxReader::SheetKind::Other;
}

// The attribute is found by namespace, not by prefix, because a document may bind any prefix to
// it. Without one the result is empty and the sheet stays without a part.
QString relationship_id(const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() != u"id") continue;
        const QStringView ns = a.namespaceUri();
        if (ns == u"http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
            ns == u"http://purl.oclc.org/ooxml/officeDocument/relationships")
            return a.value().toString();
    }
    return {};
}

}  // namespace

// Runs once, from the constructors. The order matters: find_part needs the member index, the
// relationships need the workbook part's final name, and sheets and styles need the relationships.
// Apart from the package's root relationships, a damaged part read here makes the constructor
// throw.
void XlsxReader::load() {
    // Part names as the relationships spell them may differ in letter case from the archive's (an
    // exact match wins, then the first in archive order). Indexed once: hostile workbooks list
    // thousands of sheets.
    members_ = zip_->names();
    // Walking backwards lets the lowest index win, because insert replaces an existing entry. With
    // "A.xml" at 0 and "a.xml" at 3, the lower-case key ends at 0, while both exact names keep
    // their own index.
    for (qsizetype i = members_.size() - 1; i >= 0; --i) {
        member_index_.insert(members_[i], i);
        member_index_ci_.insert(members_[i].toLower(), i);
    }

    // The package's own relationships name the workbook part; a damaged index is tolerated and
    // the usual name tried instead.
    QString workbook_part;
    if (const qint64 root_rels = find_part(QStringLiteral("_rels/.rels")); root_rels >= 0) {
        // A failure discards the whole relationship list, even entries read before the damage.
        // Bytes spent stay counted, so if the budget ran out here, reading the workbook part fails
        // as well.
        try {
            const auto rels = read_relationships(*zip_, root_rels, QString(), spent_, budget_);
            for (const Relationship& rel : rels) {
                // An entry whose target is not in the archive is passed over, so a later usable
                // one can still be found.
                if (rel.type == QLatin1String("officeDocument") && find_part(rel.target) >= 0) {
                    workbook_part = rel.target;
                    break;
                }
            }
        } catch (const Failure&) {
        }
    }
    if (workbook_part.isEmpty()) workbook_part = QStringLiteral("xl/workbook.xml");
    const qint64 workbook_index = find_part(workbook_part);
    if (workbook_index < 0) throw xlsx_failure(QStringLiteral("no workbook part"));
    // From here on the archive's own spelling is used; the folder and the name of the relationship
    // part are derived from it.
    workbook_part = members_.at(workbook_index);
    const QString folder = folder_of(workbook_part);

    QList<Relationship> rels;
    if (const qint64 index = find_part(rels_part_for(workbook_part)); index >= 0)
        rels = read_relationships(*zip_, index, folder, spent_, budget_);

    struct Listed {
        QString name, state, id;
    };
    QList<Listed> listed;
    {
        XmlPart part(*zip_, workbook_index, spent_, budget_);
        bool in_sheets = false;
        for (;;) {
            const auto token = part.next();
            if (token == QXmlStreamReader::EndDocument) break;
            // Sheet entries count only between the start and end of the sheet list, so an element
            // of the same name elsewhere in the workbook part adds nothing.
            if (token == QXmlStreamReader::EndElement && tag_of(part.xml()) == Tag::Sheets) in_sheets = false;
            if (token != QXmlStreamReader::StartElement) continue;
            const Tag tag = tag_of(part.xml());
            const QXmlStreamAttributes attributes = part.xml().attributes();
            if (tag == Tag::WorkbookPr) {
                date1904_ = is_true(attributes.value(QLatin1String("date1904")));
            } else if (tag == Tag::Sheets) {
                in_sheets = true;
            } else if (tag == Tag::Sheet && in_sheets && listed.size() < MAX_SHEETS) {
                const QStringView state = attributes.value(QLatin1String("state"));
                // A sheet without a state attribute is visible, the default of the format.
                listed.append({attributes.value(QLatin1String("name")).left(MAX_SHEET_NAME).toString(),
                               state.isEmpty() ? QStringLiteral("visible") : state.toString(),
                               relationship_id(attributes)});
            }
        }
    }
    QHash<QString, qsizetype> rel_by_id;
    for (qsizetype i = rels.size() - 1; i >= 0; --i) rel_by_id.insert(rels[i].id, i);  // the first wins
    for (const Listed& item : listed) {
        // A sheet whose relationship or part cannot be found is still listed, with kind Other and
        // no part. Sheet indexes thus keep following workbook order, and has_cells answers false
        // for it.
        Sheet sheet{item.name, item.state, SheetKind::Other, QString()};
        const qsizetype rel_index = item.id.isEmpty() ? -1 : rel_by_id.value(item.id, -1);
        if (rel_index >= 0) {
            const Relationship* rel = &rels[rel_index];
            sheet.kind = kind_of(rel->type);
            if (const qint64 index = find_part(rel->target); index >= 0) sheet.part = members_.at(index);
        }
        sheets_.append(sheet);
    }

    // Styles decide which numbers are dates.
    const Relationship* styles = find_relationship_of_type(rels, QStringLiteral("styles"));
    // The usual name is tried only when no styles relationship is listed. Without a styles part
    // date_styles_ stays empty and styled numbers are given as numbers.
    const qint64 styles_index = find_part(styles ? styles->target : folder + QStringLiteral("styles.xml"));
    if (styles_index >= 0) {
        std::map<int, bool> custom;  // numFmtId -> shows a date
        // The format id per cell style, in the order of the xf elements: a cell's s attribute is a
        // position in this list.
        std::vector<int> xf_formats;
        XmlPart part(*zip_, styles_index, spent_, budget_);
        // The open elements, needed for the parent test below: xf elements also occur in other
        // lists of the styles part, and counting those would shift every style index.
        std::vector<Tag> stack;
        for (;;) {
            const auto token = part.next();
            if (token == QXmlStreamReader::EndDocument) break;
            if (token == QXmlStreamReader::EndElement) {
                if (!stack.empty()) stack.pop_back();
                continue;
            }
            if (token != QXmlStreamReader::StartElement) continue;
            const Tag tag = tag_of(part.xml());
            const Tag parent = stack.empty() ? Tag::Other : stack.back();
            stack.push_back(tag);
            const QXmlStreamAttributes attributes = part.xml().attributes();
            if (tag == Tag::NumFmt && parent == Tag::NumFmts && qsizetype(custom.size()) < MAX_NUMBER_FORMATS) {
                // The bound keeps the conversion to int in range. An entry with an unusable id is
                // skipped, as nothing could refer to it.
                if (const auto id = parse_index(attributes.value(QLatin1String("numFmtId"))); id && *id < (1 << 30))
                    custom[int(*id)] = is_date_format_code(attributes.value(QLatin1String("formatCode")));
            } else if (tag == Tag::Xf && parent == Tag::CellXfs && qsizetype(xf_formats.size()) < MAX_STYLES) {
                const auto id = parse_index(attributes.value(QLatin1String("numFmtId")));
                // An xf without a usable id is entered as format 0, not skipped, so that the
                // styles after it keep their positions.
                xf_formats.push_back(id && *id < (1 << 30) ? int(*id) : 0);
            }
        }
        date_styles_.reserve(xf_formats.size());
        for (const int id : xf_formats) {
            const auto it = custom.find(id);
            // Resolved only after the whole part is read, so the order of formats and styles in it
            // does not matter. A format code declared by the workbook takes precedence over the
            // built-in meaning of the same id.
            date_styles_.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
        }
    }

    const Relationship* strings = find_relationship_of_type(rels, QStringLiteral("sharedStrings"));
    const qint64 strings_index = find_part(strings ? strings->target : folder + QStringLiteral("sharedStrings.xml"));
    // Only the part's name is kept here; opening a workbook does not pay for reading its strings.
    if (strings_index >= 0) shared_strings_part_ = members_.at(strings_index);
}

// Fills the string table in one pass over the part. The strings are laid end to end in a notional
// pool: string i runs from string_ends_[i - 1], or 0 for the first, to string_ends_[i]. The flag
// is set before reading, so the part is read at most once.
void XlsxReader::load_shared_strings() {
    if (shared_strings_loaded_) return;
    shared_strings_loaded_ = true;
    if (shared_strings_part_.isEmpty()) return;
    XmlPart part(*zip_, member_index_.value(shared_strings_part_, -1), spent_, budget_);
    std::vector<Tag> stack;
    TextCollector collector;
    qsizetype si_depth = -1;  // stack size inside the current <si>
    bool collecting = false;
    for (;;) {
        const auto token = part.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (token == QXmlStreamReader::StartElement) {
            const Tag tag = tag_of(part.xml());
            stack.push_back(tag);
            const qsizetype depth = qsizetype(stack.size());
            if (si_depth < 0) {
                if (tag == Tag::Si) {
                    si_depth = depth;
                    collector.clear();
                }
            } else if (tag == Tag::T) {
                // Text of the string and of its runs; phonetic runs (<rPh>) are left out.
                const Tag parent = stack[std::size_t(depth - 2)];
                // Only a t directly in the si, or in an r directly in it, is text of the string.
                // With si at depth 2 that means a t at depth 3 or 4; a t inside rPh has neither
                // parent and is not collected.
                collecting = (parent == Tag::Si && depth == si_depth + 1) ||
                             (parent == Tag::R && depth == si_depth + 2);
            }
        } else if (token == QXmlStreamReader::Characters) {
            // One t can arrive as several Characters tokens, for example around CDATA or a chunk
            // boundary, so pieces are appended.
            if (collecting) collector.append(part.xml().text());
        } else if (token == QXmlStreamReader::EndElement) {
            const qsizetype depth = qsizetype(stack.size());
            if (!stack.empty()) stack.pop_back();
            collecting = false;
            if (depth == si_depth) {
                si_depth = -1;
                // Strings beyond the table limit are not read at all; a cell that refers to one is
                // left out by the index check in read_cells.
                if (qsizetype(string_ends_.size()) >= MAX_SHARED_STRINGS) break;
                // Past the table's budget, further strings read as empty.
                const QStringView text = QStringView(collector.text()).left(std::max<qsizetype>(MAX_STRING_POOL - string_pool_size_, 0));
                // An empty string takes no room in a block but still gets its end offset below, so
                // later strings keep their index.
                if (!text.isEmpty()) {
                    if (string_blocks_.empty() ||
                        string_blocks_.back().size() + text.size() > string_blocks_.back().capacity()) {
                        // A string is never split: if it does not fit the current block, a new one
                        // begins at the present pool offset. Starts and blocks must be added
                        // together, since shared_string uses the position in one list to index the
                        // other.
                        string_block_starts_.push_back(quint32(string_pool_size_));
                        string_blocks_.emplace_back().reserve(std::max(STRING_BLOCK, text.size()));
                    }
                    string_blocks_.back() += text;
                    string_pool_size_ += text.size();
                }
                string_ends_.push_back(quint32(string_pool_size_));
            }
        }
    }
}

// The index must lie within string_ends_, which the caller checks. The block is the last one
// starting at or before the string: with starts 0 and 1048000, a string from 1048010 to 1048015 is
// found in the second block as 5 units from position 10.
QString XlsxReader::shared_string(qsizetype index) const {
    const quint32 begin = index == 0 ? 0 : string_ends_[std::size_t(index - 1)];
    const quint32 end = string_ends_[std::size_t(index)];
    // Besides saving work, this covers a table of nothing but empty strings, where there is no
    // block to step back to.
    if (begin == end) return {};
    const auto block = std::upper_bound(string_block_starts_.begin(), string_block_starts_.end(), begin) - 1;
    return string_blocks_[std::size_t(block - string_block_starts_.begin())].mid(begin - *block, end - begin);
}

// Any index may be passed; one out of range answers false.
bool XlsxReader::has_cells(qsizetype sheet) const {
    if (sheet < 0 || sheet >= sheets_.size()) return false;
    const Sheet& s = sheets_.at(sheet);
    return !s.part.isEmpty() && (s.kind == SheetKind::Worksheet || s.kind == SheetKind::Macrosheet);
}

// Visits the cells that have a value in document order, without sorting them or merging repeated
// positions. Rows and columns count from 1. The visitor stops the reading by returning false;
// damaged XML throws, possibly after some cells have been delivered.
void XlsxReader::read_cells(qsizetype sheet, const std::function<bool(const Cell&)>& visit) {
    if (!has_cells(sheet)) return;
    load_shared_strings();
    XmlPart part(*zip_, member_index_.value(sheets_.at(sheet).part, -1), spent_, budget_);

    std::vector<Tag> stack;
    bool in_sheet_data = false;
    // The current position, kept between cells so that rows and cells without a reference can be
    // placed after their predecessor.
    qint64 row = 0;
    qint64 column = 0;

    // The cell being read.
    qsizetype cell_depth = -1;  // stack size at <c>
    qsizetype is_depth = -1;    // stack size at its <is>
    QString type;
    qint64 style = -1;
    bool has_value = false;
    bool has_inline = false;
    // Where Characters tokens go: to the cell's value, to its inline text, or nowhere, as for
    // formulas.
    enum class Into { Nothing, Value, Inline } into = Into::Nothing;
    TextCollector value;
    TextCollector inline_text;

    // Turns what was gathered up to the end of a cell into its typed text, or nullopt when it
    // holds no value. It works on the loop's variables by reference, so it must run before the
    // next cell resets them.
    auto finish_cell = [&]() -> std::optional<Cell> {
        Cell cell;
        cell.row = row;
        cell.column = column;
        const QString& v = value.text();
        if (type == QLatin1String("s")) {
            // A cell without an index, or with one that is unreadable or past the end of the
            // table, is dropped. An existing but empty shared string still yields a cell with
            // empty text.
            if (!has_value) return std::nullopt;
            const auto index = parse_index(v);
            if (!index || *index >= qint64(string_ends_.size())) return std::nullopt;
            cell.text = shared_string(*index);
        } else if (type == QLatin1String("inlineStr")) {
            // Inline text takes precedence even when empty; the plain value is used only if the
            // cell has no is element.
            if (has_inline) cell.text = inline_text.text();
            else if (has_value && !v.isEmpty()) cell.text = v;
            else return std::nullopt;
        } else if (!has_value || v.isEmpty()) {
            return std::nullopt;  // a formula never computed, or an empty cell
        } else if (type == QLatin1String("str")) {
            cell.text = v;
        } else if (type == QLatin1String("e")) {
            cell.type = ValueType::Error;
            cell.text = v;
        } else if (type == QLatin1String("b")) {
            const QString t = trim_white_space(v);
            std::optional<bool> truth;
            // The words are tried before numbers. A number counts as true unless it is zero, so
            // "1" and "2" give "True" and "0" gives "False".
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) truth = true;
            else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) truth = false;
            else if (const auto number = parse_stored_number(t)) truth = *number != 0;
            if (truth) {
                cell.type = ValueType::Boolean;
                cell.text = *truth ? QStringLiteral("True") : QStringLiteral("False");
            } else {
                // Neither a word nor a number: the trimmed text is kept without the Boolean type.
                cell.text = t;
            }
        } else if (type == QLatin1String("d")) {
            if (const auto date = iso_date_text(v)) {
                cell.type = ValueType::Date;
                cell.text = *date;
            } else {
                cell.text = v;
            }
        } else {
            // Reached for numeric cells, for those without a type and for unknown types. A missing
            // style is -1, and it or an index past the table means no date.
            const bool date_style = style >= 0 && style < qint64(date_styles_.size()) && date_styles_[std::size_t(style)];
            if (date_style) {
                if (const auto number = parse_stored_number(v)) {
                    // A number that has no date text under this date base falls through and is
                    // given as a plain number.
                    if (const auto date = serial_date_text(*number, date1904_)) {
                        cell.type = ValueType::Date;
                        cell.text = *date;
                        return cell;
                    }
                }
            }
            if (auto number = stored_number_text(v)) {
                cell.type = ValueType::Number;
                cell.text = *number;
            } else {
                const QString t = trim_white_space(v);
                if (t.isEmpty()) return std::nullopt;
                cell.text = t;  // not a number after all: keep what is written
            }
        }
        return cell;
    };

    for (;;) {
        const auto token = part.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (token == QXmlStreamReader::StartElement) {
            const Tag tag = tag_of(part.xml());
            stack.push_back(tag);
            const qsizetype depth = qsizetype(stack.size());
            // Elements ahead of the cell data are only put on the stack, which keeps the depth
            // right for what follows.
            if (!in_sheet_data) {
                in_sheet_data = tag == Tag::SheetData;
                continue;
            }
            if (cell_depth < 0) {
                const QXmlStreamAttributes attributes = part.xml().attributes();
                if (tag == Tag::Row) {
                    const auto r = parse_index(attributes.value(QLatin1String("r")));
                    // A row without a number follows the previous one: after row 5 comes 6, and
                    // the first is 1. The column starts again at 0, so that the first cell without
                    // a reference lands in column 1.
                    row = r ? *r : row + 1;
                    column = 0;
                } else if (tag == Tag::C) {
                    cell_depth = depth;
                    is_depth = -1;
                    qint64 ref_row = 0, ref_column = 0;
                    // A readable reference sets the row as well as the column, and cells without
                    // one continue from it: after "C3" the next such cell is column 4 of row 3.
                    if (parse_cell_reference(attributes.value(QLatin1String("r")), ref_row, ref_column)) {
                        row = ref_row;
                        column = ref_column;
                    } else {
                        ++column;
                    }
                    type = attributes.value(QLatin1String("t")).trimmed().toString();
                    const auto s = parse_index(attributes.value(QLatin1String("s")));
                    style = s ? *s : -1;
                    // State left from the previous cell would leak into this one, so every piece
                    // of it is reset before the children are read.
                    has_value = has_inline = false;
                    value.clear();
                    inline_text.clear();
                    into = Into::Nothing;
                }
                continue;
            }
            // Only direct children of the cell are considered, so a v nested deeper is not taken
            // for its value.
            if (depth == cell_depth + 1 && tag == Tag::V) {
                if (!has_value) {  // the first <v> counts
                    has_value = true;
                    into = Into::Value;
                }
            } else if (depth == cell_depth + 1 && tag == Tag::Is) {
                if (!has_inline) {
                    has_inline = true;
                    is_depth = depth;
                }
            } else if (tag == Tag::T && is_depth > 0) {
                const Tag parent = stack[std::size_t(depth - 2)];
                // The same parent rule as for shared strings, counted from the is element;
                // phonetic text is left out here too.
                if ((parent == Tag::Is && depth == is_depth + 1) || (parent == Tag::R && depth == is_depth + 2))
                    into = Into::Inline;
            }
        } else if (token == QXmlStreamReader::Characters) {
            // Text outside a wanted element finds into at Nothing and is dropped, including
            // formula text and the white space between elements.
            if (into == Into::Value) value.append(part.xml().text());
            else if (into == Into::Inline) inline_text.append(part.xml().text());
        } else if (token == QXmlStreamReader::EndElement) {
            const qsizetype depth = qsizetype(stack.size());
            const Tag tag = stack.empty() ? Tag::Other : stack.back();
            if (!stack.empty()) stack.pop_back();
            if (!in_sheet_data) continue;
            if (cell_depth < 0) {
                // The rest of the part is neither read nor checked, so damage after the cell data
                // goes unnoticed and costs no budget.
                if (tag == Tag::SheetData) break;  // the cells are all read
                continue;
            }
            // Any end tag inside a cell stops collecting, so text between two runs does not reach
            // the inline text.
            into = Into::Nothing;
            if (depth == is_depth) is_depth = -1;
            // Comparing depths finds the end of the very element that opened the cell, whatever
            // was nested in it. cell_depth is cleared so the loop again looks for rows and cells.
            if (depth == cell_depth) {
                cell_depth = -1;
                if (const auto cell = finish_cell()) {
                    if (!visit(*cell)) return;
                }
            }
        }
    }
}

}  // namespace veskar::formats
