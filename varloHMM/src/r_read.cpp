/*
 * Fills a PairSet, a Model and a call's settings from R objects. Types, lengths and pointers are
 * noted inside guarded(), and the checks that refuse an argument follow outside it. Plain raw
 * vectors are used in place, while strings and scored codes are decoded into the PairSet's text
 * blocks, so both the R objects and the PairSet must outlive the use of the sequences.
 * readClasses() comes before readPairs(), since the class count decides which codes are valid.
 */
#include "r_read.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace hmm {

namespace {

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

std::string at(const char* name, std::size_t k) {
    return std::string(name) + "[[" + std::to_string(k + 1) + "]]";
}

// Strings with their byte table (attribute "byteCodes": 256 codes, 255 for
// a refused byte), encoded into one block of codes.
void readStrings(SEXP strings, const char* name, std::vector<Sequence>& out,
                 std::vector<std::uint8_t>& text) {
    R_xlen_t count = 0, na = -1;
    const unsigned char* table = nullptr;
    std::vector<const unsigned char*> bytes;
    std::vector<std::size_t> lengths;
    guarded([&] {
        count = XLENGTH(strings);
        SEXP codes = Rf_getAttrib(strings, Rf_install("byteCodes"));
        // Any other attribute leaves table null, which is refused below. With exactly 256 entries
        // every byte value has one, so the lookup needs no range check.
        if (TYPEOF(codes) == RAWSXP && XLENGTH(codes) == 256) table = RAW(codes);
        bytes.resize(static_cast<std::size_t>(count));
        lengths.resize(static_cast<std::size_t>(count));
        for (R_xlen_t k = 0; k < count; ++k) {
            SEXP s = STRING_ELT(strings, k);
            if (s == NA_STRING) {
                na = k;
                return;
            }
            bytes[k] = reinterpret_cast<const unsigned char*>(CHAR(s));
            lengths[k] = static_cast<std::size_t>(LENGTH(s));
        }
    });
    if (!table)
        refuse(std::string(name) + " must be a list of raw vectors, or strings with their table " +
               "of byte codes");
    if (count == 0) refuse(std::string(name) + " holds no sequences");
    // Tested before the lengths: the loop above stops at an NA and leaves its length 0, so it
    // would be reported as empty.
    if (na >= 0) refuse(at(name, static_cast<std::size_t>(na)) + " is NA");
    std::size_t total = 0;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        if (lengths[k] == 0) refuse(at(name, k) + " is empty");
        total += lengths[k];
    }
    // Sized once, before any pointer into it is taken, as growing it later would leave the
    // sequences dangling.
    text.resize(total);
    out.resize(lengths.size());
    std::uint8_t* to = text.data();
    for (std::size_t k = 0; k < out.size(); ++k) {
        for (std::size_t i = 0; i < lengths[k]; ++i) {
            to[i] = table[bytes[k][i]];
            // A refused byte has code 255 in the table, so this one test covers it. The third byte
            // of a string is reported as position 3.
            if (to[i] >= kCodes)
                refuse(at(name, k) + " holds a byte that is not a nucleotide code at position " +
                       std::to_string(i + 1));
        }
        // Lengths 3 and 2 put the sequences at places 0 and 3 of text, with nothing between them.
        out[k] = Sequence{to, lengths[k]};
        to += lengths[k];
    }
}

// Sequences of codes, or with `classes` quality classes, of scored codes
// (see Model::classes), whose codes go into `text`.
void readSequences(SEXP list, const char* name, std::vector<Sequence>& out,
                   std::vector<std::uint8_t>& text, int classes = 0) {
    if (TYPEOF(list) == STRSXP && classes == 0) return readStrings(list, name, out, text);
    if (TYPEOF(list) != VECSXP) refuse(std::string(name) + " must be a list of raw vectors");
    R_xlen_t count = 0;
    guarded([&] { count = XLENGTH(list); });
    if (count == 0) refuse(std::string(name) + " holds no sequences");
    std::vector<int> types(static_cast<std::size_t>(count));
    out.assign(static_cast<std::size_t>(count), Sequence{nullptr, 0});
    guarded([&] {
        for (R_xlen_t k = 0; k < count; ++k) {
            SEXP s = VECTOR_ELT(list, k);
            types[k] = TYPEOF(s);
            // An element of another type keeps a null pointer and length 0, so its type must be
            // tested before its length below.
            if (types[k] != RAWSXP) continue;
            const R_xlen_t length = XLENGTH(s);
            out[k] = Sequence{length > 0 ? RAW(s) : nullptr, static_cast<std::size_t>(length)};
        }
    });
    // With 15 codes, 16 classes allow scored codes up to 239, which still fit a byte.
    const int codes = kCodes * (classes > 0 ? classes : 1);
    std::size_t total = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (types[k] != RAWSXP) refuse(at(name, k) + " is not a raw vector of codes");
        if (out[k].length == 0) refuse(at(name, k) + " is empty");
        for (std::size_t i = 0; i < out[k].length; ++i)
            if (out[k].codes[i] >= codes)
                refuse(at(name, k) + " holds code " + std::to_string(out[k].codes[i]) +
                       " at position " + std::to_string(i + 1) + ": codes run from 0 to " +
                       std::to_string(codes - 1));
        total += out[k].length;
    }
    if (classes == 0) return;
    text.resize(total);
    std::uint8_t* to = text.data();
    for (Sequence& s : out) {
        // Scored code 32 gives 32 % 15 = 2. The lines after the loop keep R's bytes in scored and
        // move codes to the plain copy, so the two run in parallel.
        for (std::size_t i = 0; i < s.length; ++i) to[i] = s.codes[i] % kCodes;
        s.scored = s.codes;
        s.codes = to;
        to += s.length;
    }
}

// An empty index is accepted and gives no pairs. seqs must be the count of sequences already read,
// as it bounds the values.
void readIndex(SEXP index, const char* name, std::size_t seqs,
               std::vector<std::size_t>& out) {
    if (TYPEOF(index) != INTSXP) refuse(std::string(name) + " must be an integer vector");
    R_xlen_t count = 0;
    const int* values = nullptr;
    guarded([&] {
        count = XLENGTH(index);
        values = count > 0 ? INTEGER(index) : nullptr;
    });
    out.resize(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < out.size(); ++k) {
        const int v = values[k];
        // v < 1 is tested before the cast, where a negative value would become a huge size.
        if (v == NA_INTEGER || v < 1 || static_cast<std::size_t>(v) > seqs)
            refuse(std::string(name) + "[" + std::to_string(k + 1) + "] is " +
                   (v == NA_INTEGER ? std::string("NA") : std::to_string(v)) +
                   ", not the index of a sequence (1 to " + std::to_string(seqs) + ")");
        out[k] = static_cast<std::size_t>(v) - 1;
    }
}

// The numbers of a table's element, copied, checked for NaN and +Inf, which
// no log probability is and which would make a sum of the fill NaN.
void readNumbers(SEXP tables, SEXP names, const char* name, double* out,
                 std::size_t size) {
    int type = NILSXP;
    R_xlen_t length = 0;
    guarded([&] {
        const R_xlen_t count = XLENGTH(tables);
        for (R_xlen_t k = 0; k < count; ++k) {
            if (std::strcmp(CHAR(STRING_ELT(names, k)), name) != 0) continue;
            SEXP x = VECTOR_ELT(tables, k);
            type = TYPEOF(x);
            // With a wrong type or length nothing is written to out, and the facts noted so far
            // choose the message below.
            if (type != REALSXP && type != INTSXP) return;
            length = XLENGTH(x);
            if (length != static_cast<R_xlen_t>(size)) return;
            for (std::size_t i = 0; i < size; ++i)
                out[i] = type == REALSXP ? REAL(x)[i]
                         : INTEGER(x)[i] == NA_INTEGER ? NA_REAL
                                                       : static_cast<double>(INTEGER(x)[i]);
            return;
        }
    });
    const std::string what = std::string("tables$") + name;
    // An element that is NULL has this type too and gets the same message as an absent one.
    if (type == NILSXP) refuse(std::string("tables has no element \"") + name + "\"");
    if (type != REALSXP && type != INTSXP) refuse(what + " must be numeric");
    if (length != static_cast<R_xlen_t>(size))
        refuse(what + " has " + std::to_string(length) + " numbers, not " + std::to_string(size));
    // NaN is the one value unequal to itself. An integer NA was turned into NA_REAL above and so
    // is reported as NaN, while -Inf, the log of 0, passes.
    for (std::size_t i = 0; i < size; ++i)
        if (out[i] != out[i] || out[i] == __builtin_inf())
            refuse(what + "[" + std::to_string(i + 1) + "] is " + (out[i] != out[i] ? "NaN" : "Inf") +
                   ": scores must be numbers or -Inf");
}

}  // namespace

// The sequences are read first because their counts bound the indices. Only seqs2 can hold scored
// codes.
void readPairs(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, PairSet& out, int classes) {
    readSequences(seqs1, "seqs1", out.seqs1, out.text1);
    readSequences(seqs2, "seqs2", out.seqs2, out.text2, classes);
    readIndex(index1, "index1", out.seqs1.size(), out.index1);
    readIndex(index2, "index2", out.seqs2.size(), out.index2);
    if (out.index1.size() != out.index2.size())
        refuse("index1 and index2 must have the same length: they have " +
               std::to_string(out.index1.size()) + " and " + std::to_string(out.index2.size()));
}

void readModel(SEXP tables, Model& out) {
    if (TYPEOF(tables) != VECSXP) refuse("tables must be the list that engineTables() makes");
    SEXP names = R_NilValue;
    guarded([&] { names = Rf_getAttrib(tables, R_NamesSymbol); });
    if (TYPEOF(names) != STRSXP) refuse("tables must be the list that engineTables() makes");
    double eM[kCodes * kCodes];
    readNumbers(tables, names, "eM", eM, kCodes * kCodes);
    // R's matrix is by column: rows are seq1's codes.
    for (int c1 = 0; c1 < kCodes; ++c1)
        for (int c2 = 0; c2 < kCodes; ++c2) out.eM[c1 * kCodes + c2] = eM[c1 + kCodes * c2];
    readNumbers(tables, names, "eI", out.eI, kCodes);
    readNumbers(tables, names, "eD", out.eD, kCodes);
    readNumbers(tables, names, "fX", out.fX, kCodes);
    readNumbers(tables, names, "fY", out.fY, kCodes);
    double trans[8], flank[2], type = 0;
    readNumbers(tables, names, "trans", trans, 8);
    // The order of these pointers is the order of the numbers in trans, so the two must change
    // together.
    double* const moves[8] = {&out.MM, &out.MI, &out.MD, &out.IM,
                              &out.II, &out.DM, &out.DD, &out.End};
    for (int k = 0; k < 8; ++k) *moves[k] = trans[k];
    readNumbers(tables, names, "flank", flank, 2);
    out.exit = flank[0];
    out.loop = flank[1];
    readNumbers(tables, names, "type", &type, 1);
    // Fractions and -Inf pass readNumbers() but fail here, so the cast below meets only 0, 1 or 2.
    if (type != 0 && type != 1 && type != 2)
        refuse("tables$type must be 0 (global), 1 (local) or 2 (global-local)");
    out.type = static_cast<Type>(static_cast<int>(type));
    out.classes = readClasses(tables);
    if (out.classes == 0) return;
    const std::size_t width = out.width();
    std::vector<double> readM(kCodes * width);
    readNumbers(tables, names, "readM", readM.data(), readM.size());
    out.readM.resize(readM.size());
    for (int c1 = 0; c1 < kCodes; ++c1)
        for (std::size_t s = 0; s < width; ++s) out.readM[c1 * width + s] = readM[c1 + kCodes * s];
    out.readD.resize(width);
    out.readY.resize(width);
    readNumbers(tables, names, "readD", out.readD.data(), width);
    readNumbers(tables, names, "readY", out.readY.data(), width);
}

// Cannot assume a list: readProbCall() runs it before readModel(), which is the one to refuse
// malformed tables, so those count as having no classes here.
int readClasses(SEXP tables) {
    SEXP names = R_NilValue;
    bool given = false;
    guarded([&] {
        if (TYPEOF(tables) != VECSXP) return;
        names = Rf_getAttrib(tables, R_NamesSymbol);
        if (TYPEOF(names) != STRSXP) return;
        for (R_xlen_t k = 0; k < XLENGTH(names); ++k)
            given = given || std::strcmp(CHAR(STRING_ELT(names, k)), "classes") == 0;
    });
    if (!given) return 0;
    double classes = 0;
    readNumbers(tables, names, "classes", &classes, 1);
    // The range comes first, so that the cast to int is made only on values it can hold; 2.5 then
    // fails the comparison with its cast.
    if (!(classes >= 1 && classes <= kMaxClasses) || classes != static_cast<int>(classes))
        refuse("tables$classes must be a whole number from 1 to " + std::to_string(kMaxClasses));
    return static_cast<int>(classes);
}

unsigned readThreads(SEXP threads) {
    double value = 0;
    const int type = TYPEOF(threads);
    bool one = false;
    guarded([&] {
        one = (type == INTSXP || type == REALSXP) && XLENGTH(threads) == 1;
        if (!one) return;
        // An integer NA becomes 0, which the range test refuses; a double NaN fails that test by
        // itself.
        value = type == REALSXP                           ? REAL(threads)[0]
                : INTEGER(threads)[0] == NA_INTEGER ? 0.0
                                                          : INTEGER(threads)[0];
    });
    if (!one || !(value >= 1 && value <= 1024) || value != static_cast<double>(static_cast<unsigned>(value)))
        refuse("threads must be one whole number from 1 to 1024");
    return static_cast<unsigned>(value);
}

SEXP readReport(SEXP report) {
    if (report != R_NilValue && !Rf_isFunction(report))
        refuse("report must be a function or NULL");
    return report;
}

double cellsOf(const PairSet& pairs) {
    double cells = 0;
    // Summed by pair, so a sequence used in several pairs counts each time; doubles keep a long
    // product from wrapping.
    for (std::size_t k = 0; k < pairs.size(); ++k)
        cells += static_cast<double>(pairs.first(k).length) *
                 static_cast<double>(pairs.second(k).length);
    return cells;
}

void setPoll(varlo::Control& control, Slot& polled, Progress* progress) {
    control.interrupted = varlo::r::pollR;
    control.context = &polled;
    // interrupted and context change together, as each function is paired with its own context.
    // The control only points at polled or progress, so these must outlive its use.
    if (progress) {
        control.interrupted = Progress::ask;
        control.context = progress;
        control.cellsDone = progress->cells();
    }
}

}  // namespace hmm
