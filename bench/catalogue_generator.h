#pragma once

// Deterministic synthetic material for the benchmarks: a vocabulary of Chinese and ASCII words
// with skewed frequencies, text made from it, directory trees on disk for the scanner, and a
// catalogue filled straight through FileIndexRepository.
//
// Everything is driven by one 64-bit seed through our own generator and integer arithmetic only
// (no std:: distributions, no floating point, no libm), so the output is byte-identical run to run
// and across compilers and platforms. Each generated item draws from a stream derived from (seed,
// purpose, item number), so changing one part of the generator does not reshuffle the others.

#include "app/repositories/file_index_repository.h"
#include "app/utils/text.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace veskar::bench {

inline constexpr std::uint64_t DEFAULT_SEED = 0x56534b5242454e43ULL;
// Raise whenever the generated material changes: cached catalogues are keyed by it.
inline constexpr int GENERATOR_VERSION = 4;

// ---------------------------------------------------------------------------------------------
// Random numbers

inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// xoshiro256**: small, fast and fully specified, unlike the standard library's engines'
// distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) {
        std::uint64_t state = seed;
        for (std::uint64_t& word : s_) word = splitmix64(state);
    }
    // An independent stream for one purpose and item.
    Rng(std::uint64_t seed, std::uint64_t purpose, std::uint64_t item)
        : Rng(mix(mix(seed, purpose), item)) {}

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, n), n > 0; rejection keeps it unbiased.
    std::uint64_t below(std::uint64_t n) {
        const std::uint64_t threshold = (0 - n) % n;
        for (;;) {
            const std::uint64_t r = next();
            if (r >= threshold) return r % n;
        }
    }
    // Uniform in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return lo + std::int64_t(below(std::uint64_t(hi - lo) + 1));
    }
    bool per_mille(int chance) { return below(1000) < std::uint64_t(chance); }
    bool percent(int chance) { return below(100) < std::uint64_t(chance); }

    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[std::size_t(below(items.size()))];
    }

    static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
        std::uint64_t state = a ^ (b * 0xd6e8feb86659fd93ULL);
        return splitmix64(state);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

// Picks indices with fixed integer weights.
class WeightedPicker {
public:
    void add(std::uint64_t weight) {
        total_ += weight;
        cumulative_.push_back(total_);
    }
    std::size_t pick(Rng& rng) const {
        const std::uint64_t r = rng.below(total_);
        return std::size_t(std::upper_bound(cumulative_.begin(), cumulative_.end(), r) - cumulative_.begin());
    }
    std::size_t size() const { return cumulative_.size(); }

private:
    std::vector<std::uint64_t> cumulative_;
    std::uint64_t total_ = 0;
};

// Zipf-like weights (exponent 1): the word of rank r is drawn in proportion to 1 / (r + 2).
inline WeightedPicker zipf_picker(std::size_t count) {
    WeightedPicker picker;
    for (std::size_t rank = 0; rank < count; ++rank) picker.add(1'000'000'000ULL / (rank + 2));
    return picker;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

inline std::int64_t utf8_size(const QString& text) {
    std::int64_t bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) bytes += 1;
        else if (u < 0x800) bytes += 2;
        else if (c.isSurrogate()) bytes += 2;  // a pair makes 4
        else bytes += 3;
    }
    return bytes;
}

// FNV-1a over 16-bit units, so that the value does not depend on byte order.
class Digest {
public:
    void add(const QString& text) {
        for (const QChar c : text) step(c.unicode());
        step(0xffff);  // separator: ("ab","c") and ("a","bc") differ
    }
    void add(std::int64_t value) {
        for (int i = 0; i < 4; ++i) step(std::uint16_t(std::uint64_t(value) >> (16 * i)));
    }
    void add_bytes(const QByteArray& bytes) {
        for (const char b : bytes) step(std::uint8_t(b));
        step(0xffff);
    }
    std::uint64_t value() const { return h_; }
    QString hex() const { return QStringLiteral("%1").arg(h_, 16, 16, QLatin1Char('0')); }

private:
    void step(std::uint16_t unit) {
        h_ ^= unit;
        h_ *= 0x100000001b3ULL;
    }
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// ---------------------------------------------------------------------------------------------
// Vocabulary

struct Token {
    QString text;
    std::int64_t bytes = 0;  // UTF-8
    bool cjk = false;
};

struct Vocabulary {
    std::vector<Token> chinese;  // in frequency order
    std::vector<Token> ascii;    // in frequency order
    std::vector<Token> special;  // tokens with % or _, drawn uniformly and rarely
    std::vector<Token> punctuation;
    WeightedPicker chinese_picker;
    WeightedPicker ascii_picker;
    // Characters that never occur in generated Chinese text (for keywords with no hits).
    QString absent_characters;
};

namespace detail {

inline QStringList split_words(const char* utf8) {
    return QString::fromUtf8(utf8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

inline Token make_token(const QString& text, bool cjk) { return Token{text, utf8_size(text), cjk}; }

inline Vocabulary build_vocabulary() {
    Vocabulary v;
    // Common words first: function characters, then everyday office vocabulary.
    const QStringList function_words = split_words(
        "的 在 是 和 了 与 对 为 及 将 中 按 等 由 上 下 个 不 有 也 都 就 从 到 并 或 其 该 此 各 本 所 以 于 把 被 向 给 让");
    const QStringList common_words = split_words(
        "我们 公司 项目 工作 管理 发展 技术 数据 系统 服务 市场 产品 计划 财务 部门 质量 安全 设计 方案 分析 "
        "进行 根据 关于 以及 可以 需要 已经 通过 相关 主要 重要 问题 情况 要求 内容 时间 单位 负责 完成 提高 "
        "研究 投资 风险 资料 文件 价格 销售 采购 生产 员工 培训 考核 年度 季度 总结 通知 审批 流程 标准 规范 "
        "制度 合作 协议 条款 合同 客户 报告 会议 预算 加强 落实 推进 实施 组织 开展 建设 经济 社会 政策 企业 "
        "行业 国家 地区 城市 环境 能源 交通 教育 医疗 健康 文化 历史 科学 信息 网络 平台 用户 功能 模块 接口 "
        "测试 版本 升级 维护 运行 故障 处理 记录 统计 指标 目标 任务 进度 成本 收入 利润 资金 账户 发票 付款 "
        "结算 税务 审计 法律 合规 人员 岗位 职责 绩效 工资 福利 招聘 办公 设备 材料 库存 物流 仓库 运输 订单 "
        "交付 验收 售后 反馈 评价 改进 优化 创新 战略 规划 调研 报表 汇总 明细 附件 说明 目录 章节 第一 第二 "
        "第三 今天 明天 上午 下午 北京 上海 广州 深圳 杭州 成都 中国 国际 全球 供应商 负责人 总经理 董事会 "
        "股东 会计 出纳 经理 主管 专员 助理 同事 领导 团队 小组 委员会 会议室 时间表 说明书 一般 具体 问题 "
        "资源 能力 水平 结构 方面 过程 结果 原因 影响 作用 意见 建议 措施 办法 条件 基础 重点 特点 部分 全部");
    // Fixed phrases, spread through the frequency range below.
    const QStringList phrases = split_words(
        "会议纪要 年度预算 项目进度 质量管理 风险评估 市场营销 客户服务 技术支持 人力资源 财务报表 数据分析 "
        "信息安全 产品设计 工作总结 工作计划 安全生产 节能减排 持续改进 科技创新 合同管理 绩效考核 成本控制 "
        "实事求是 与时俱进 精益求精 循序渐进 综合治理 一丝不苟 日新月异 井井有条");
    // Characters for the long tail of composed words.
    const QString pool = QString::fromUtf8(
        "人民时间国家经济发展社会主义建设工作问题方面情况政治生产技术企业关系文化教育历史科学研究理论实际思想力量"
        "重要基本部分条件过程方法组织领导群众中心地区城市农村市场产品质量数量价格计划任务目标结果原因影响作用意义"
        "价值规律形式内容结构系统环境资源能源交通通信网络信息数据资料文件报告会议决定通知意见建议措施办法制度规定"
        "标准程序阶段时期年代季节天气温度水平高度速度效率能力条件基础优势特点状态变化现象本质原则方向道路步骤计算"
        "设计试验检查分析比较选择判断说明解释介绍讨论交流合作竞争管理服务保障安全健康医疗卫生体育艺术音乐电影图书"
        "报纸杂志广告新闻节目电视电话电脑手机软件硬件网站平台用户客户成员团队部门单位机构公司银行学校医院商店工厂");
    // Characters kept out of the generated text entirely.
    v.absent_characters = QString::fromUtf8("龘鲲鹏蛇添足");

    std::unordered_set<std::u16string> seen;
    auto add_chinese = [&](const QString& word) {
        std::u16string key(reinterpret_cast<const char16_t*>(word.utf16()), std::size_t(word.size()));
        if (!seen.insert(key).second) return;
        v.chinese.push_back(make_token(word, true));
    };
    for (const QString& word : function_words) add_chinese(word);
    for (const QString& word : common_words) add_chinese(word);

    Rng rng(0x766f636162ULL);
    std::vector<QString> tail;
    WeightedPicker char_picker = zipf_picker(std::size_t(pool.size()));
    while (tail.size() < 4000) {
        const int length = rng.percent(78) ? 2 : 3;
        QString word;
        for (int i = 0; i < length; ++i) word += pool.at(qsizetype(char_picker.pick(rng)));
        std::u16string key(reinterpret_cast<const char16_t*>(word.utf16()), std::size_t(word.size()));
        if (seen.count(key)) continue;
        seen.insert(key);
        tail.push_back(word);
    }
    // Phrase i lands at rank 120 + 120 * i of the tail: the first are common, the last rare.
    std::size_t next_phrase = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (next_phrase < std::size_t(phrases.size()) && i == 120 + 120 * next_phrase)
            add_chinese(phrases.at(qsizetype(next_phrase++)));
        add_chinese(tail[i]);
    }

    const QStringList english = split_words(
        "the and of to in for is on with by report budget project data meeting contract invoice quarterly annual "
        "review design system service customer sales market product plan finance quality safety analysis research "
        "risk price supplier order delivery payment account tax audit policy team manager staff training schedule "
        "summary notes draft final version update release test feature module interface server client database "
        "network security backup config user admin login email phone address office total amount cost revenue "
        "profit growth target goal status progress issue task deadline approval workflow standard template "
        "appendix chapter section table figure page document file folder archive image photo video audio music "
        "book reading history science culture health energy water travel hotel flight ticket event conference "
        "workshop seminar lecture course student teacher school university China Beijing Shanghai global local "
        "new old first second third next last good high low open close start end from this that will are was be");
    for (const QString& word : english) v.ascii.push_back(make_token(word, false));
    const QStringList syllables = split_words(
        "ka lo mi ren tas vor be du fin gal har jo kel lum nor pa qui ros sel tor ul ven wix yo zan bri cor dre "
        "fla gro ish jen kru lin mor nex ost pri que ral sto tri urb vel");
    std::unordered_set<std::u16string> ascii_seen;
    for (const Token& token : v.ascii)
        ascii_seen.insert(std::u16string(reinterpret_cast<const char16_t*>(token.text.utf16()),
                                         std::size_t(token.text.size())));
    while (v.ascii.size() < 3000) {
        const int parts = int(rng.between(2, 4));
        QString word;
        for (int i = 0; i < parts; ++i) word += syllables.at(qsizetype(rng.below(std::uint64_t(syllables.size()))));
        std::u16string key(reinterpret_cast<const char16_t*>(word.utf16()), std::size_t(word.size()));
        if (!ascii_seen.insert(key).second) continue;
        v.ascii.push_back(make_token(word, false));
    }

    for (const QString& word : split_words("100% 50% 12.5% 3% 25% 99.9% file_name user_id tmp_data order_no "
                                           "config_v2 __init__ snake_case max_size 增长20% 完成率_95"))
        v.special.push_back(make_token(word, false));
    for (const QString& mark : split_words("， 。 、 ； ："))
        v.punctuation.push_back(make_token(mark, true));

    v.chinese_picker = zipf_picker(v.chinese.size());
    v.ascii_picker = zipf_picker(v.ascii.size());
    return v;
}

}  // namespace detail

inline const Vocabulary& vocabulary() {
    static const Vocabulary v = detail::build_vocabulary();
    return v;
}

// ---------------------------------------------------------------------------------------------
// Text

struct TextStyle {
    int chinese_percent = 80;  // share of words drawn from the Chinese vocabulary
    int capital_percent = 8;   // ASCII words written with a capital first letter
    int special_per_mille = 3; // words with % or _
    int number_per_mille = 30; // years, quarters, plain numbers
};

inline TextStyle style_for(Rng& rng) {
    const std::uint64_t kind = rng.below(100);
    if (kind < 70) return TextStyle{88, 8, 3, 30};
    if (kind < 90) return TextStyle{50, 10, 4, 40};
    return TextStyle{6, 12, 3, 40};
}

// Builds white-space-compacted text (single blanks, no blank at either end): Chinese words run
// together with punctuation now and then, ASCII words are set off by blanks.
class TextBuilder {
public:
    TextBuilder(Rng& rng, const TextStyle& style) : rng_(rng), style_(style) {}

    // Appends words to out until its UTF-8 size reaches byte_budget or its length reaches
    // max_chars (the last word is cut to fit exactly). paragraph_break, when set, is put between
    // paragraphs of 40 to 400 words instead of a blank. Returns the UTF-8 size of what was added.
    std::int64_t append(QString& out, std::int64_t byte_budget, qsizetype max_chars,
                        const QString& paragraph_break = QString()) {
        std::int64_t added = 0;
        int words_left = next_paragraph_length();
        while (added < byte_budget && out.size() < max_chars) {
            QString word;
            std::int64_t word_bytes = 0;
            bool cjk = false;
            draw(word, word_bytes, cjk);
            QString gap;
            if (!out.isEmpty()) {
                if (!paragraph_break.isEmpty() && --words_left <= 0) {
                    gap = paragraph_break;
                    words_left = next_paragraph_length();
                    last_cjk_ = false;
                } else if (!cjk || !last_cjk_) {
                    gap = QStringLiteral(" ");
                }
            }
            const qsizetype room = max_chars - out.size() - gap.size();
            if (room <= 0) break;
            if (word.size() > room) {
                word.truncate(room);
                if (word.size() > 0 && word.back().isHighSurrogate()) word.chop(1);
                if (word.isEmpty()) break;
                word_bytes = utf8_size(word);
            }
            out += gap;
            out += word;
            added += utf8_size(gap) + word_bytes;
            last_cjk_ = cjk;
            if (cjk && rng_.per_mille(90)) {  // a punctuation mark after a Chinese word
                const Token& mark = rng_.pick(vocabulary().punctuation);
                if (out.size() + mark.text.size() <= max_chars) {
                    out += mark.text;
                    added += mark.bytes;
                }
            }
        }
        return added;
    }

    // One short phrase (file and folder names, cells).
    QString phrase(int min_words, int max_words) {
        QString out;
        const int words = int(rng_.between(min_words, max_words));
        for (int i = 0; i < words; ++i) {
            QString word;
            std::int64_t bytes = 0;
            bool cjk = false;
            draw(word, bytes, cjk);
            if (!out.isEmpty() && (!cjk || !last_cjk_)) out += QLatin1Char(' ');
            out += word;
            last_cjk_ = cjk;
        }
        last_cjk_ = false;
        return out;
    }

private:
    int next_paragraph_length() { return int(rng_.between(40, 400)); }

    void draw(QString& word, std::int64_t& bytes, bool& cjk) {
        const Vocabulary& v = vocabulary();
        if (rng_.per_mille(style_.special_per_mille)) {
            const Token& t = rng_.pick(v.special);
            word = t.text, bytes = t.bytes, cjk = false;
            return;
        }
        if (rng_.per_mille(style_.number_per_mille)) {
            switch (rng_.below(4)) {
            case 0: word = QString::number(rng_.between(2015, 2024)); break;
            case 1: word = QStringLiteral("Q%1").arg(rng_.between(1, 4)); break;
            case 2: word = QString::number(rng_.between(1, 9999)); break;
            default:
                word = QString::number(rng_.between(0, 999)) + QLatin1Char('.');
                word += QString::number(rng_.between(0, 99));
                break;
            }
            bytes = word.size(), cjk = false;
            return;
        }
        if (rng_.percent(style_.chinese_percent)) {
            const Token& t = v.chinese[v.chinese_picker.pick(rng_)];
            word = t.text, bytes = t.bytes, cjk = true;
            return;
        }
        const Token& t = v.ascii[v.ascii_picker.pick(rng_)];
        word = t.text, bytes = t.bytes, cjk = false;
        if (rng_.percent(style_.capital_percent)) word[0] = word[0].toUpper();
    }

    Rng& rng_;
    TextStyle style_;
    bool last_cjk_ = false;
};

// Sizes with a long tail: most documents are small, a few are large. Integer buckets, uniform
// inside each.
inline std::int64_t draw_document_bytes(Rng& rng) {
    struct Bucket {
        std::int64_t lo, hi, weight;
    };
    static const Bucket buckets[] = {{200, 1'000, 30},        {1'000, 4'000, 30},      {4'000, 16'000, 20},
                                     {16'000, 64'000, 12},    {64'000, 256'000, 6},    {256'000, 1'000'000, 2}};
    std::int64_t total = 0;
    for (const Bucket& b : buckets) total += b.weight;
    std::int64_t r = std::int64_t(rng.below(std::uint64_t(total)));
    for (const Bucket& b : buckets) {
        if (r < b.weight) return rng.between(b.lo, b.hi);
        r -= b.weight;
    }
    return buckets[0].lo;
}

// "yyyy-MM-dd HH:mm:ss" between 2015 and 2024.
inline QString draw_modified_at(Rng& rng) {
    const QDate day = QDate(2015, 1, 1).addDays(qint64(rng.below(3652)));
    const int seconds = int(rng.below(86400));
    return QStringLiteral("%1 %2:%3:%4")
        .arg(day.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------
// Names

enum class Family { Document, Sheet, Book, Text, Image, Media, Other };

struct ExtensionShare {
    const char* ext;
    int weight;  // per mille of files
    Family family;
};

inline const std::vector<ExtensionShare>& catalogue_extensions() {
    static const std::vector<ExtensionShare> shares = {
        {".docx", 150, Family::Document}, {".xlsx", 80, Family::Sheet},  {".xls", 40, Family::Sheet},
        {".doc", 40, Family::Other},      {".pdf", 100, Family::Other},  {".txt", 60, Family::Text},
        {".csv", 20, Family::Text},       {".log", 15, Family::Text},    {".html", 10, Family::Text},
        {".json", 8, Family::Text},       {".xml", 7, Family::Text},     {".rtf", 15, Family::Document},
        {".odt", 10, Family::Document},   {".ods", 5, Family::Sheet},    {".epub", 20, Family::Book},
        {".wps", 10, Family::Other},      {".jpg", 170, Family::Image},  {".png", 60, Family::Image},
        {".gif", 5, Family::Image},       {".mp4", 50, Family::Media},   {".mov", 10, Family::Media},
        {".mkv", 5, Family::Media},       {".mp3", 40, Family::Media},   {".wav", 5, Family::Media},
        {".m4a", 5, Family::Media},       {".dwg", 10, Family::Other},
    };
    return shares;
}

inline QString two_digits(std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// A file name (without extension) of the kind people and devices give.
inline QString draw_base_name(Rng& rng, Family family) {
    TextBuilder words(rng, TextStyle{70, 15, 0, 0});
    if (family == Family::Image) {
        switch (rng.below(4)) {
        case 0: {
            // One draw per statement: the order in which a call's arguments are evaluated is up to
            // the compiler.
            QString stamp = QStringLiteral("IMG_") + QString::number(rng.between(2015, 2024));
            stamp += two_digits(rng.between(1, 12));
            stamp += two_digits(rng.between(1, 28));
            stamp += QLatin1Char('_');
            stamp += two_digits(rng.between(0, 23));
            stamp += two_digits(rng.between(0, 59));
            stamp += two_digits(rng.between(0, 59));
            return stamp;
        }
        case 1: return QStringLiteral("微信图片_%1").arg(rng.between(100000000, 999999999));
        case 2: return QStringLiteral("截图 %1").arg(rng.between(1, 9999));
        default: return words.phrase(1, 3);
        }
    }
    QString name;
    if (rng.percent(25)) name += QStringLiteral("%1年").arg(rng.between(2015, 2024));
    name += words.phrase(1, 3);
    switch (rng.below(10)) {
    case 0: name += QStringLiteral("_v%1").arg(rng.between(1, 5)); break;
    case 1: name += QStringLiteral("（修订版）"); break;
    case 2: name += QStringLiteral("-final"); break;
    case 3: name += QStringLiteral("最终版"); break;
    case 4: name += QStringLiteral(" %1").arg(rng.between(1, 300)); break;
    default: break;
    }
    return name;
}

// ---------------------------------------------------------------------------------------------
// The catalogue

struct CatalogueParams {
    std::int64_t files = 100'000;
    std::int64_t content_bytes = 300'000'000;  // UTF-8 bytes of stored content text, in total
    std::uint64_t seed = DEFAULT_SEED;
};

struct CatalogueStats {
    std::int64_t files = 0;
    std::int64_t files_with_content = 0;
    std::int64_t content_rows = 0;
    std::int64_t content_bytes = 0;
    std::int64_t content_chars = 0;
    std::int64_t rows_at_cap = 0;
    std::int64_t directories = 0;
    QString digest;
};

inline const QStringList& catalogue_roots() {
    static const QStringList roots = {QStringLiteral("/资料库/行政部"),   QStringLiteral("/资料库/财务部"),
                                      QStringLiteral("/资料库/技术中心"), QStringLiteral("/资料库/市场部"),
                                      QStringLiteral("/资料库/项目档案"), QStringLiteral("/资料库/个人文档")};
    return roots;
}

namespace detail {

struct PlannedFile {
    int root = 0;
    QString path;
    std::int64_t size_bytes = 0;
    QString modified_at;
    QStringList labels;
    std::int64_t raw_budget = 0;  // content bytes before scaling
    std::int64_t entry_capacity = 0;  // the most content one entry holds, estimated
    std::int64_t budget = 0;
    TextStyle style;
};

inline QStringList draw_labels(Rng& rng, const QString& ext, Family family) {
    QStringList labels;
    if (ext == QLatin1String(".docx")) {
        labels << QStringLiteral("Word正文");
        if (rng.percent(35)) labels << QStringLiteral("Word表格");
    } else if (family == Family::Sheet && ext != QLatin1String(".ods")) {
        static const QStringList names = {QStringLiteral("汇总"),   QStringLiteral("明细"),   QStringLiteral("数据"),
                                          QStringLiteral("2023年"), QStringLiteral("2024年"), QStringLiteral("图表数据"),
                                          QStringLiteral("Q1"),     QStringLiteral("Q2"),     QStringLiteral("说明"),
                                          QStringLiteral("客户名单"), QStringLiteral("预算"),  QStringLiteral("Data")};
        const std::uint64_t r = rng.below(100);
        const int count = r < 50 ? 1 : r < 70 ? 2 : r < 82 ? 3 : r < 94 ? int(rng.between(4, 6)) : int(rng.between(7, 12));
        const bool plain = rng.percent(50);
        for (int i = 0; i < count; ++i)
            labels << QStringLiteral("Sheet：") + (plain ? QStringLiteral("Sheet%1").arg(i + 1) : names.at(i));
    } else if (family == Family::Book) {
        if (rng.percent(80)) labels << QStringLiteral("EPUB：content.opf");
        if (rng.percent(60)) labels << QStringLiteral("EPUB：toc.ncx");
        const int chapters = int(rng.between(3, 40));
        const bool numbered = rng.percent(50);
        for (int i = 1; i <= chapters; ++i)
            labels << (numbered ? QStringLiteral("EPUB：chapter%1.xhtml").arg(i)
                                : QStringLiteral("EPUB：part%1.html").arg(i, 4, 10, QLatin1Char('0')));
    } else if (ext == QLatin1String(".rtf")) {
        labels << QStringLiteral("RTF内容");
    } else if (ext == QLatin1String(".odt") || ext == QLatin1String(".ods")) {
        labels << QStringLiteral("文档内容");
    } else if (family == Family::Text) {
        labels << QStringLiteral("文本内容");
    }
    return labels;
}

inline std::int64_t draw_size_bytes(Rng& rng, Family family, std::int64_t content_hint) {
    switch (family) {
    case Family::Image: return rng.between(40'000, 8'000'000);
    case Family::Media: return rng.between(1'000'000, 2'000'000'000);
    case Family::Other: return rng.between(20'000, 30'000'000);
    case Family::Text: return content_hint + rng.between(0, 2'000);
    default: return content_hint / 3 + rng.between(6'000, 400'000);
    }
}

// UTF-8 bytes per character of text in a style, in hundredths, measured once on a fixed sample.
inline std::int64_t bytes_per_char_x100(const TextStyle& style) {
    static std::map<std::array<int, 4>, std::int64_t> measured;
    const std::array<int, 4> key = {style.chinese_percent, style.capital_percent, style.special_per_mille,
                                    style.number_per_mille};
    const auto found = measured.find(key);
    if (found != measured.end()) return found->second;
    Rng rng(0x63616c6962ULL, std::uint64_t(style.chinese_percent), std::uint64_t(style.number_per_mille));
    TextBuilder builder(rng, style);
    QString sample;
    const std::int64_t bytes = builder.append(sample, std::int64_t(1) << 40, 400'000);
    const std::int64_t value = bytes * 100 / std::max<qsizetype>(sample.size(), 1);
    measured.emplace(key, value);
    return value;
}

// Splits total in proportion to weights, never giving an item more than its cap; what a capped
// item cannot take goes to the others. The weights times total must stay inside 64 bits.
inline std::vector<std::int64_t> proportional_split(std::int64_t total, const std::vector<std::int64_t>& weights,
                                                    const std::vector<std::int64_t>& caps) {
    std::vector<std::int64_t> shares(weights.size(), 0);
    std::vector<bool> capped(weights.size(), false);
    for (;;) {
        std::int64_t fixed = 0, free_weight = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (capped[i]) fixed += caps[i];
            else free_weight += weights[i];
        }
        const std::int64_t remaining = std::max<std::int64_t>(0, total - fixed);
        bool newly_capped = false;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (capped[i]) {
                shares[i] = caps[i];
                continue;
            }
            shares[i] = free_weight > 0 ? weights[i] * remaining / free_weight : 0;
            if (shares[i] >= caps[i]) {
                shares[i] = caps[i];
                capped[i] = true;
                newly_capped = true;
            }
        }
        if (!newly_capped) return shares;
    }
}

}  // namespace detail

// Writes the catalogue through the repository: directory rows (committed as they are made), then
// every file row and its content rows, then one commit, as a scan would. progress(done, total) is
// called now and then.
inline CatalogueStats fill_catalogue(FileIndexRepository& repository, const CatalogueParams& params,
                                     const std::function<void(std::int64_t, std::int64_t)>& progress = {}) {
    using detail::PlannedFile;
    const auto& shares = catalogue_extensions();
    WeightedPicker ext_picker;
    for (const ExtensionShare& share : shares) ext_picker.add(std::uint64_t(share.weight));

    // Folders as real trees have them: 10 to 50 files each, 3 to 8 levels below the library root,
    // named from words that many folders share (years, quarters, departments, project words), and
    // most of them siblings or cousins of the folder made before them.
    struct Folder {
        int root = 0;
        QString path;  // below the root, with a leading /
        std::int64_t files = 0;
    };
    std::vector<Folder> folders;
    {
        Rng rng(params.seed, 1, 0);
        TextBuilder words(rng, TextStyle{75, 10, 0, 0});
        QStringList shared;
        for (int w = 0; w < 400; ++w) shared << words.phrase(1, 2);
        for (int y = 2012; y <= 2025; ++y) shared << QStringLiteral("%1年").arg(y);
        for (int q = 1; q <= 4; ++q) shared << QStringLiteral("Q%1").arg(q) << QStringLiteral("第%1季度").arg(q);
        for (const char* word : {"归档", "草稿", "终稿", "备份", "图片", "合同", "会议", "报销", "项目资料", "old", "new", "tmp"})
            shared << QString::fromUtf8(word);
        const WeightedPicker word_picker = zipf_picker(std::size_t(shared.size()));
        std::unordered_set<std::u16string> made;
        QStringList parts;  // the last folder's levels
        int root = 0;
        std::int64_t planned = 0;
        while (planned < params.files) {
            Folder folder;
            if (parts.isEmpty() || rng.percent(15)) {
                root = int(rng.below(std::uint64_t(catalogue_roots().size())));
                parts.clear();
            } else {
                // Back up a level or a few from the last folder, then down again.
                parts = parts.mid(0, qsizetype(rng.below(std::uint64_t(parts.size()))));
            }
            const int depth = int(rng.between(3, 8));
            while (parts.size() < depth) parts << shared.at(qsizetype(word_picker.pick(rng)));
            folder.root = root;
            folder.path = QLatin1Char('/') + parts.join(QLatin1Char('/'));
            const QString key_text = QString::number(root) + folder.path;
            std::u16string key(reinterpret_cast<const char16_t*>(key_text.utf16()), std::size_t(key_text.size()));
            if (!made.insert(key).second) continue;
            folder.files = std::min<std::int64_t>(rng.between(10, 50), params.files - planned);
            planned += folder.files;
            folders.push_back(std::move(folder));
        }
    }

    // Plan every file first, so that content budgets can be scaled to the target total.
    std::vector<PlannedFile> plan(std::size_t(params.files));
    std::unordered_set<std::u16string> paths;
    std::size_t folder_index = 0;
    std::int64_t in_folder = 0;
    for (std::int64_t i = 0; i < params.files; ++i) {
        Rng rng(params.seed, 2, std::uint64_t(i));
        PlannedFile& file = plan[std::size_t(i)];
        const ExtensionShare& share = shares[ext_picker.pick(rng)];
        const QString ext = QString::fromLatin1(share.ext);
        if (in_folder == folders[folder_index].files) {
            ++folder_index;
            in_folder = 0;
        }
        ++in_folder;
        file.root = folders[folder_index].root;
        const QString& folder = folders[folder_index].path;
        const QString stem = catalogue_roots().at(file.root) + folder + QLatin1Char('/') + draw_base_name(rng, share.family);
        file.path = stem + ext;
        for (int n = 2;; ++n) {
            std::u16string key(reinterpret_cast<const char16_t*>(file.path.utf16()), std::size_t(file.path.size()));
            if (paths.insert(key).second) break;
            file.path = stem + QStringLiteral(" (%1)").arg(n) + ext;
        }
        file.modified_at = draw_modified_at(rng);
        file.labels = detail::draw_labels(rng, ext, share.family);
        file.style = style_for(rng);
        if (share.family == Family::Text && ext != QLatin1String(".txt") && ext != QLatin1String(".csv"))
            file.style.chinese_percent /= 3;  // logs, markup and data files are mostly ASCII
        if (!file.labels.isEmpty()) {
            std::int64_t raw = draw_document_bytes(rng);
            if (share.family == Family::Book) raw *= 6;
            else if (share.family == Family::Sheet) raw *= 2;
            file.raw_budget = raw;
            file.entry_capacity = CONTENT_TEXT_LIMIT * detail::bytes_per_char_x100(file.style) / 100;
        }
        file.size_bytes = detail::draw_size_bytes(rng, share.family, file.raw_budget);
    }
    {
        // Raw sizes stay below 2^23 and the target below 2^40, so the products fit in 64 bits.
        std::vector<std::int64_t> raw, caps;
        for (const PlannedFile& file : plan) {
            raw.push_back(file.raw_budget);
            caps.push_back(std::int64_t(file.labels.size()) * file.entry_capacity);
        }
        const std::vector<std::int64_t> budgets = detail::proportional_split(params.content_bytes, raw, caps);
        for (std::size_t i = 0; i < plan.size(); ++i) plan[i].budget = budgets[i];
    }

    CatalogueStats stats;
    std::vector<std::int64_t> root_ids;
    for (const QString& root : catalogue_roots()) root_ids.push_back(repository.ensure_directory(root));
    stats.directories = std::int64_t(root_ids.size());

    Digest digest;
    for (std::int64_t i = 0; i < params.files; ++i) {
        const PlannedFile& file = plan[std::size_t(i)];
        Rng rng(params.seed, 3, std::uint64_t(i));
        ContentEntries entries;
        if (!file.labels.isEmpty() && file.budget > 0) {
            // Uneven shares: the first sheets and chapters are usually the big ones.
            std::vector<std::int64_t> weights;
            for (qsizetype l = 0; l < file.labels.size(); ++l) weights.push_back(rng.between(1, 10) + (l == 0 ? 5 : 0));
            const std::vector<std::int64_t> shares = detail::proportional_split(
                file.budget, weights, std::vector<std::int64_t>(weights.size(), file.entry_capacity));
            TextBuilder builder(rng, file.style);
            for (qsizetype l = 0; l < file.labels.size(); ++l) {
                const std::int64_t share = shares[std::size_t(l)];
                if (share <= 0) continue;
                QString text;
                builder.append(text, share, CONTENT_TEXT_LIMIT);
                if (text.isEmpty()) continue;
                entries.append(ContentEntry{file.labels.at(l), text});
            }
        }
        digest.add(file.path);
        digest.add(file.size_bytes);
        digest.add(file.modified_at);
        for (const ContentEntry& entry : entries) {
            digest.add(entry.label);
            digest.add(entry.text);
            stats.content_rows += 1;
            stats.content_bytes += utf8_size(entry.text);
            stats.content_chars += entry.text.size();
            if (entry.text.size() == CONTENT_TEXT_LIMIT) stats.rows_at_cap += 1;
        }
        if (!entries.isEmpty()) stats.files_with_content += 1;

        const std::int64_t id =
            repository.upsert_file(root_ids[std::size_t(file.root)], file.path, file.size_bytes, file.modified_at);
        repository.replace_content_index(id, file.path, entries);
        stats.files += 1;
        if (progress && (i + 1) % 5000 == 0) progress(i + 1, params.files);
    }
    repository.conn.commit();
    stats.digest = digest.hex();
    return stats;
}

// ---------------------------------------------------------------------------------------------
// Trees on disk for the scanner

struct TreeStats {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    QString digest;
};

namespace detail {

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Folders of about 40 files, two levels deep; file number i goes to folder i / 40.
inline QString tree_folder(const QString& root, std::uint64_t seed, std::int64_t index) {
    const std::int64_t folder = index / 40;
    Rng rng(seed, 10, std::uint64_t(folder / 12));
    TextBuilder words(rng, TextStyle{70, 10, 0, 0});
    const QString level1 = QStringLiteral("%1 %2").arg(folder / 12, 3, 10, QLatin1Char('0')).arg(words.phrase(1, 2));
    return root + QLatin1Char('/') + level1 + QStringLiteral("/%1").arg(folder % 12, 2, 10, QLatin1Char('0'));
}

template <typename MakeFile>
TreeStats write_tree(const QString& root, std::int64_t count, std::uint64_t seed, MakeFile make_file) {
    TreeStats stats;
    Digest digest;
    QString made_folder;
    for (std::int64_t i = 0; i < count; ++i) {
        const QString folder = tree_folder(root, seed, i);
        if (folder != made_folder) {
            if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
            made_folder = folder;
        }
        Rng rng(seed, 11, std::uint64_t(i));
        QString name;
        QByteArray bytes;
        make_file(rng, name, bytes);
        // A serial number keeps names unique within the folder.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        name.insert(dot, QStringLiteral(" %1").arg(i % 40, 2, 10, QLatin1Char('0')));
        const QString path = folder + QLatin1Char('/') + name;
        write_file(path, bytes);
        digest.add(path.mid(root.size()));
        digest.add_bytes(bytes);
        stats.files += 1;
        stats.bytes += bytes.size();
    }
    stats.digest = digest.hex();
    return stats;
}

}  // namespace detail

// Files without extractable text (video, images, PDF, CAD...): empty or a few bytes each.
inline TreeStats write_metadata_tree(const QString& root, std::int64_t count, std::uint64_t seed = DEFAULT_SEED) {
    static const std::vector<std::pair<const char*, Family>> kinds = {
        {".jpg", Family::Image}, {".png", Family::Image}, {".mp4", Family::Media}, {".mp3", Family::Media},
        {".pdf", Family::Other}, {".doc", Family::Other}, {".dwg", Family::Other}, {".mov", Family::Media},
        {".wav", Family::Media}, {".tif", Family::Image}};
    return detail::write_tree(root, count, seed ^ 0x6d657461ULL, [](Rng& rng, QString& name, QByteArray& bytes) {
        const auto& kind = rng.pick(kinds);
        name = draw_base_name(rng, kind.second) + QString::fromLatin1(kind.first);
        const std::int64_t size = rng.percent(50) ? 0 : rng.between(1, 64);
        bytes.resize(qsizetype(size));
        for (char& b : bytes) b = char(rng.below(256));
    });
}

// Small .txt and .csv files of mixed Chinese and ASCII words, 200 bytes to 4 KB.
inline TreeStats write_text_tree(const QString& root, std::int64_t count, std::uint64_t seed = DEFAULT_SEED) {
    return detail::write_tree(root, count, seed ^ 0x74657874ULL, [](Rng& rng, QString& name, QByteArray& bytes) {
        const bool csv = rng.percent(25);
        name = draw_base_name(rng, Family::Text) + (csv ? QStringLiteral(".csv") : QStringLiteral(".txt"));
        const std::int64_t budget = rng.between(200, 4'000);
        TextBuilder builder(rng, style_for(rng));
        QString text;
        if (csv) {
            while (utf8_size(text) < budget) {
                const int cells = int(rng.between(3, 8));
                for (int c = 0; c < cells; ++c) {
                    if (c) text += QLatin1Char(',');
                    text += rng.percent(40) ? QString::number(rng.between(0, 100000)) : builder.phrase(1, 3);
                }
                text += QLatin1Char('\n');
            }
        } else {
            builder.append(text, budget, 1 << 20, QStringLiteral("\n"));
            text += QLatin1Char('\n');
        }
        bytes = text.toUtf8();
    });
}

}  // namespace veskar::bench
