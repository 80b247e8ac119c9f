// Spelling normalisation with its SQL conditions run on SQLite, the base candidates of an inflected
// spelling with their case variants, and the punctuation stripped from a tapped token.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/util/spell_normalize.h"
#include "app/util/spell_variants.h"

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

// Hyphens, blanks, full stops, slashes, brackets, commas, apostrophes, question and exclamation
// marks are removed wherever they stand, including the curly apostrophe and the no-break space.
// Lowering covers accented letters too. Text made of separators alone becomes empty, a case the
// SQL conditions must handle.
TEST(SpellNormalize, NormalizeLowersAndDropsTheSeparators) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"E-Mail", "email"}, {"e mail", "email"}, {"Mr.", "mr"}, {"rock'n'roll", "rocknroll"},
      {"and/or (x), y? z!", "andorxyz"}, {"o\u2019clock\u00A0x", "oclockx"}, {"...", ""}, {"Éclair", "éclair"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(SpellNormalize::normalize(k.in), k.out);
  }
}

// Runs the generated conditions on a real SQLite table, because their effect depends on its LIKE,
// its collation and its lower(). GoogleTest builds a new fixture for each test, so every test
// starts from the same rows.
class SpellConditions : public testing::Test {
 protected:
  void SetUp() override {
    db.exec("CREATE TABLE words (spell TEXT NOT NULL)");
    db.exec("CREATE INDEX idx ON words (spell)");
    // The rows come with near misses: "axb" beside "a_b" and "50-off" beside "50%off" would be
    // found if a wildcard in the searched text were not escaped.
    for (const char* s : {"e-mail", "email box", "T-shirt", "t-shirts", "shirt", " apple", "(bracket)", "Zebra",
                          "zoo", "École", "50%off", "50-off", "a_b", "axb", "o\u2019clock", "no\u00A0way",
                          "Mr."}) {
      SQLite::Statement insert(db, "INSERT INTO words VALUES (?)");
      insert.bind(1, s);
      insert.exec();
    }
  }
  Strings matching(const SqlCondition& condition) {
    return matching(std::vector<SqlCondition>{condition});
  }
  // The values any of the conditions holds for.
  Strings matching(const std::vector<SqlCondition>& conditions) {
    // An empty list stands for no match. Without this return the statement would have a WHERE with
    // nothing after it, which is a syntax error.
    if (conditions.empty()) return {};
    std::string sql;
    std::vector<std::string> params;
    for (const auto& c : conditions) {
      // The brackets keep an AND or OR inside one condition from combining with the OR that joins
      // them. The parameters are appended in the same order as their placeholders.
      sql += (sql.empty() ? "" : " OR ") + ("(" + c.sql + ")");
      params.insert(params.end(), c.params.begin(), c.params.end());
    }
    SqlCondition condition{sql, params};
    // The default order compares bytes, so capitals come before small letters; the expected lists
    // rely on it, as in "T-shirt" before "t-shirts" and "Zebra" before "zoo".
    SQLite::Statement st(db, "SELECT spell FROM words WHERE " + condition.sql + " ORDER BY spell");
    // SQLite numbers its parameters from 1, the vector from 0.
    for (std::size_t i = 0; i < condition.params.size(); ++i) st.bind(static_cast<int>(i + 1), condition.params[i]);
    Strings out;
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
  }
  // The database lives in memory and disappears with the fixture, leaving no file behind.
  SQLite::Database db{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

TEST_F(SpellConditions, EqualityAndPrefixFindTheStoredSpellingWhateverItsPunctuation) {
  struct Case {
    const char* name;
    bool prefix;
    const char* text;
    Strings found;
  };
  // Search text and stored spelling are both normalised, so "t shirt" becomes "tshirt" and finds
  // "T-shirt" but not "shirt". Text that normalises to nothing must match nothing: as a prefix it
  // would otherwise turn into the pattern "%", which fits every row.
  const Case cases[] = {
      {"hyphen against none", false, "email", {"e-mail"}},
      {"capitals and a space", false, "E Mail", {"e-mail"}},
      {"a stored leading space passes the range filter", false, "Apple", {" apple"}},
      {"a stored bracket passes the range filter", false, "bracket", {"(bracket)"}},
      {"upper-case Z followed by more letters", false, "zebra", {"Zebra"}},
      {"only separators match nothing", false, "...", {}},
      {"a non-ASCII first letter", false, "École", {"École"}},
      {"prefix across hyphen and case", true, "t shirt", {"T-shirt", "t-shirts"}},
      {"prefix of two words", true, "e-m", {"e-mail", "email box"}},
      {"prefix z", true, "z", {"Zebra", "zoo"}},
      {"percent is literal", true, "50%", {"50%off"}},
      {"underscore is literal", true, "a_", {"a_b"}},
      {"an empty prefix matches nothing", true, " ", {}},
      {"a stored curly apostrophe", false, "o'clock", {"o\u2019clock"}},
      {"a stored no-break space", true, "now", {"no\u00A0way"}},
      {"a stored full stop", false, "MR", {"Mr."}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto condition =
        k.prefix ? SpellNormalize::prefixCondition("spell", k.text) : SpellNormalize::equalityCondition("spell", k.text);
    EXPECT_EQ(matching(condition), k.found);
    // The range form returns several conditions, of which any may hold. Together they must find
    // exactly the rows of the single condition, including spellings that begin with a blank, a
    // bracket or a capital.
    if (k.prefix) EXPECT_EQ(matching(SpellNormalize::prefixConditionsByRange("spell", k.text)), k.found) << "by range";
  }
}

TEST_F(SpellConditions, TextIsBoundNeverSpliced) {
  const auto condition = SpellNormalize::prefixCondition("spell", "T shirt");
  EXPECT_EQ(condition.sql.find("shirt"), std::string::npos);
  // The parameter carries the normalised text with the wildcard added at its end; the SQL holds
  // just a placeholder, so quotes in the text cannot change the statement.
  EXPECT_EQ(condition.params.back(), "tshirt%");
  // The expression is built around a placeholder instead of a column, which lets one bound value
  // pass through every replacement. The text contains each separator at least once.
  SQLite::Statement st(db, "SELECT " + SpellNormalize::normalized("?"));
  st.bind(1, "It's A-(b)/c,d?e!f\u2019g\u00A0h.i j");
  ASSERT_TRUE(st.executeStep());
  EXPECT_EQ(st.getColumn(0).getString(), "itsabcdefghij") << "the SQL form equals normalize() on ASCII";
}

// The spelling itself comes first, then each base that an ending could have come from, real word
// or not. "stopped" loses "ed" for "stopp" and "d" for "stoppe", then the doubled letter for
// "stop". Nothing is cut when a single letter would remain, as in "ring" or "is". Endings are
// recognised in small letters, so "STUDIES" has no other candidate.
TEST(SpellVariants, BaseCandidatesFollowTheEndings) {
  struct Case {
    const char* in;
    Strings out;
  };
  const Case cases[] = {
      {"studies", {"studies", "study", "studi", "studie"}},
      {"stopped", {"stopped", "stopp", "stoppe", "stop"}},
      {"happiest", {"happiest", "happy", "happi", "happie"}},
      {"running", {"running", "runn", "runne", "run"}},
      {"cat's", {"cat's", "cat", "cat'"}},
      {"bigger", {"bigger", "bigg", "bigge", "big"}},
      {"carried", {"carried", "carry", "carri", "carrie"}},
      {"tidier", {"tidier", "tidy", "tidi", "tidie"}},
      {"bus", {"bus", "bu"}},
      {"is", {"is"}},
      {"red", {"red"}},
      {"ring", {"ring"}},
      {"STUDIES", {"STUDIES"}},
      {"", {""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(spellBaseCandidates(k.in), k.out);
  }
}

// Each base is given as it stands, then lowered, raised and capitalised, with duplicates left out.
// "Apples" has the bases "Apples", "Appl" and "Apple", and since each is already capitalised,
// three variants of each remain, nine in all.
TEST(SpellVariants, MatchVariantsAddTheCasesOfEachBase) {
  EXPECT_EQ(spellMatchVariants("Apples"),
            (Strings{"Apples", "apples", "APPLES", "Appl", "appl", "APPL", "Apple", "apple", "APPLE"}));
  EXPECT_EQ(spellMatchVariants("APPLE"), (Strings{"APPLE", "apple", "Apple"}));
  EXPECT_EQ(spellMatchVariants("été"), (Strings{"été", "ÉTÉ", "Été"}));
  // Capitalising also lowers the rest of the word, so an inner capital is lost.
  EXPECT_EQ(capitalized("mcDonald"), "Mcdonald");
}

// Outer blanks are removed first, so they do not count as the inner blank that makes a phrase come
// back unchanged. Curly quotes and full-width punctuation are stripped like their ASCII
// counterparts in the cases with quotes and commas.
TEST(SpellVariants, PurifySpellStripsSurroundingPunctuation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\"apple\".", "apple"}, {"“word”，", "word"}, {"(see)", "see"}, {"  done!?  ", "done"},
      {"‘tis", "tis"},        {"don't", "don't"},  {"a \"b\".", "a \"b\"."}, {"...", ""},
      {"（括号）", "（括号"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(purifySpell(k.in), k.out);
  }
}

}  // namespace
}  // namespace vokra
