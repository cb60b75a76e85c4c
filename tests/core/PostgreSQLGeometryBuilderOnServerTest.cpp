#include "platform/sqlapi/DatabaseTest.h"
#include "utilities/Point2D.h"
#include "utilities/SQLGeometryBuilder.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The SQL texts of the geometry builder, executed on PostGIS.
class PostgreSQLGeometryBuilderOnServer : public DatabaseTest
{
};

TEST_P(PostgreSQLGeometryBuilderOnServer, TransformedPointExecutesAndReadsBack)
{
    const std::unique_ptr<UTILITIES::SQLGeometryBuilder> builder =
        UTILITIES::createSQLGeometryBuilder(UTXT("PostgreSQL"));
    ASSERT_NE(builder, nullptr);
    builder->setTargetEPSGCode(31468);
    UTILITIES::Point2D bonn(7.1, 50.7);
    bonn.setEPSGCode(4326);
    UTILITIES::String expression;
    ASSERT_TRUE(builder->buildExpression(bonn, expression));
    UTILITIES::String asText;
    ASSERT_TRUE(builder->buildAsTextExpression(UTXT("g"), asText));

    SAConnection connection;
    connect(connection);
    SACommand command(&connection, SAString(UTXT("SELECT ") + asText +
                                            UTXT(" AS wkt, ST_SRID(g) AS srid FROM (SELECT ") +
                                            expression + UTXT(" AS g) AS built")));
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    EXPECT_EQ(command.Field("srid").asLong(), 31468);

    UTILITIES::Point2D read;
    ASSERT_TRUE(builder->parsePoint(command.Field("wkt").asString().wide(), read))
        << command.Field("wkt").asString().utf8();
    // Gauss-Krueger zone 4 coordinates of Bonn, as PROJ gives them for DHDN (metres; the datum
    // shift PROJ chooses may differ by a few metres where a grid is installed).
    EXPECT_NEAR(read.x(), 4154007.9, 10.0);
    EXPECT_NEAR(read.y(), 5629732.5, 10.0);
}

INSTANTIATE_FOR_BOTH_CLIENTS(PostgreSQLGeometryBuilderOnServer);
