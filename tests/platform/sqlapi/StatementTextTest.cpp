/*
 * Parses SQL texts with StatementText and compares what it reads from them: the text rendered with
 * $n or ? for each :name, the list of names, the order of their occurrences, and whether a second
 * statement follows. A colon starts a parameter only outside literals, quoted names, dollar
 * quotes, comments, casts and array slices. Two tests go through tables of cases, and a trace
 * names the row that fails.
 */
#include "sqlapi/StatementText.h"

#include <gtest/gtest.h>

using SQLAPI::StatementText;

TEST(StatementText, FindsParametersOutsideLiteralsCastsAndComments)
{
    struct Case
    {
        const char* name;
        const char* sql;
        const char* numbered;
        const char* marked;
        std::vector<std::string> parameters;
    };
    // Names match without regard to case, and the first spelling is kept: :DATE_TIME and
    // :date_time share $1, so N gets $2, while the ? form has one mark for each of the three
    // places. An unterminated literal reaches to the end of the text and hides its :A.
    const Case cases[] = {
        {"named",
         "update T set A=:A,B=:B where ID = :ID",
         "update T set A=$1,B=$2 where ID = $3",
         "update T set A=?,B=? where ID = ?",
         {"A", "B", "ID"}},
        {"positional",
         "select NEG_NR from METADATA where NEG_NR=:1",
         "select NEG_NR from METADATA where NEG_NR=$1",
         "select NEG_NR from METADATA where NEG_NR=?",
         {"1"}},
        {"repeated name is one parameter",
         "set X=:DATE_TIME,Y=:date_time where N=:N",
         "set X=$1,Y=$1 where N=$2",
         "set X=?,Y=? where N=?",
         {"DATE_TIME", "N"}},
        {"cast",
         "select :V::integer, a::text",
         "select $1::integer, a::text",
         "select ?::integer, a::text",
         {"V"}},
        {"string literal",
         "select '10:30', ':X' || :Y",
         "select '10:30', ':X' || $1",
         "select '10:30', ':X' || ?",
         {"Y"}},
        {"doubled quote in literal",
         "select 'it''s :A', :B",
         "select 'it''s :A', $1",
         "select 'it''s :A', ?",
         {"B"}},
        {"escape string",
         "select E'a\\' :A', :B",
         "select E'a\\' :A', $1",
         "select E'a\\' :A', ?",
         {"B"}},
        {"quoted name",
         "select \"a:b\" from t where c = :C",
         "select \"a:b\" from t where c = $1",
         "select \"a:b\" from t where c = ?",
         {"C"}},
        {"dollar quote",
         "select $f$ :A $f$, :B",
         "select $f$ :A $f$, $1",
         "select $f$ :A $f$, ?",
         {"B"}},
        {"line comment",
         "select 1 -- :A\n, :B",
         "select 1 -- :A\n, $1",
         "select 1 -- :A\n, ?",
         {"B"}},
        {"nested block comment",
         "select /* x /* :A */ :B */ :C",
         "select /* x /* :A */ :B */ $1",
         "select /* x /* :A */ :B */ ?",
         {"C"}},
        {"array slices",
         "select a[1:2], a[lo:hi], a[:2] from t",
         "select a[1:2], a[lo:hi], a[:2] from t",
         "select a[1:2], a[lo:hi], a[:2] from t",
         {}},
        {"unterminated literal", "select ':A", "select ':A", "select ':A", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const StatementText text(c.sql);
        EXPECT_EQ(text.render(StatementText::Placeholders::Numbered), c.numbered);
        EXPECT_EQ(text.render(StatementText::Placeholders::QuestionMark), c.marked);
        EXPECT_EQ(text.parameterNames(), c.parameters);
    }
}

TEST(StatementText, ListsEveryOccurrenceForMarkerBinding)
{
    const StatementText text("values (:A, :B, :a, :C, :B)");
    // Each entry is an index into the distinct names A, B, C: :a is A again and gives 0, the
    // second :B gives 1. Five ? marks thus draw on three values.
    EXPECT_EQ(text.occurrences(), (std::vector<std::size_t>{0, 1, 0, 2, 1}));
    EXPECT_EQ(text.find("c"), 2);
    EXPECT_EQ(text.find("D"), -1);
}

TEST(StatementText, TellsWhetherItHoldsSeveralStatements)
{
    struct Case
    {
        const char* name;
        const char* sql;
        bool several;
    };
    // A semicolon separates statements only if more than blanks and comments follow it, so SELECT
    // 1; with trailing comments is still one. Semicolons in a literal or between $$ marks belong
    // to the text.
    const Case cases[] = {
        {"one", "SELECT 1", false},
        {"trailing semicolon and blanks", "SELECT 1; \n", false},
        {"trailing comments", "SELECT 1; -- end\n/* done */", false},
        {"semicolon in literal and dollar quote", "SELECT ';', $$a; b$$", false},
        {"two", "COMMIT; DELETE FROM t", true},
        {"two without blank", "SELECT 1;SELECT 2", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatementText(c.sql).hasSeveralStatements(), c.several);
    }
}
