/*
 * Checks how ProductResources accepts or rejects a parsed resources document and exposes its
 * property object, and how HttpResourceClient fetches such a document over HTTP. The envelope
 * cases form a table: each row parses a JSON string, builds ProductResources, then compares
 * validity, every captured record and the property object. The client tests run against a local
 * TestHttpServer. The failure table reuses one client and, after each failure, fetches a good
 * document with it, so a failed Get must leave both the caller's tree and the client usable for
 * the next call.
 */
#include "resources/HttpResourceClient.h"
#include "resources/ProductResources.h"

#include "LogCapture.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

using TestSupport::Json;

using namespace Velmora::UpdateManager;
using TestSupport::LogCapture;
using TestSupport::LogRecord;
using TestSupport::Reply;
using TestSupport::TestHttpServer;

// CreatePath only concatenates its three parts under /api/resources/soft/, so a slash or space in
// the SKU stays as given: "a/b c" adds an extra path segment and a raw space.
TEST(ProductResources, CreatePathJoinsWithoutEscaping)
{
    EXPECT_EQ(ProductResources::CreatePath("vel-tool", "mac", "latest"), "/api/resources/soft/vel-tool/mac/latest");
    EXPECT_EQ(ProductResources::CreatePath("a/b c", "mac", "latest"), "/api/resources/soft/a/b c/mac/latest");
}

// Each row pins the exact log output. A valid document logs one debug line with the count, while a
// rejected one logs a single error or warning and leaves the property object empty. The total may
// be a number or a numeric string, and resources may be an array or an object whose first child is
// used.
TEST(ProductResources, EnvelopeChecks)
{
    const struct
    {
        const char* document;
        bool valid;
        std::vector<LogRecord> records;  // every record on the resources channel
        const char* firstName;           // "name" of the property object when valid
    } cases[] = {
        {R"({"total": 1, "resources": [{"name": "one"}]})", true,
         {{"resource", "debug", "Parsing 1 resources"}}, "one"},
        {R"({"total": "1", "resources": [{"name": "one"}]})", true,
         {{"resource", "debug", "Parsing 1 resources"}}, "one"},
        {R"({"total": 2, "resources": [{"name": "first"}, {"name": "second"}]})", true,
         {{"resource", "debug", "Parsing 2 resources"}}, "first"},
        {R"({"total": 1, "resources": {"product": {"name": "object"}}})", true,
         {{"resource", "debug", "Parsing 1 resources"}}, "object"},
        {R"({"total": 1, "resources": [{"name": "a"}, {"name": "b"}]})", false,
         {{"resource", "error", "Invalid resources: got 2 while total indicates 1"}}, nullptr},
        {R"({"total": 5, "resources": []})", false, {{"resource", "warning", "Resource is empty"}}, nullptr},
        {R"({"total": "one", "resources": []})", false,
         {{"resource", "error", "Ptree bad data exception: conversion of data to type \"i\" failed"}}, nullptr},
        {R"({"total": 1.5, "resources": [{"name": "a"}]})", false,
         {{"resource", "error", "Ptree bad data exception: conversion of data to type \"i\" failed"}}, nullptr},
        {R"({"resources": [{"name": "a"}]})", false,
         {{"resource", "error", "Ptree bad path exception: No such node (total)"}}, nullptr},
        {R"({"total": 1})", false,
         {{"resource", "error", "Ptree bad path exception: No such node (resources)"}}, nullptr},
    };
    for (const auto& c : cases)
    {
        // A fresh capture per row keeps one document's records out of the next row's comparison.
        LogCapture log;
        const ProductResources resources(Json(c.document));
        EXPECT_EQ(resources.IsValidResources(), c.valid) << c.document;
        EXPECT_EQ(log.Records(), c.records) << c.document;
        // Only a valid document yields properties; otherwise GetProductProperties returns an empty
        // tree.
        if (c.valid)
            EXPECT_EQ(resources.GetProductProperties().get<std::string>("name"), c.firstName);
        else
            EXPECT_TRUE(resources.GetProductProperties().empty()) << c.document;
    }
}

// Show prints one "+key : value {" line per node, indented one space per depth, closed by "}"
// lines. The root has an empty key and value, giving "+ :  {". It runs in a child so its output
// can be read back.
TEST(ProductResources, ShowDumpsThePropertyObject)
{
    const ProductResources one(Json(R"({"total": 1, "resources": [{"name": "Tool"}]})"));
    EXPECT_EQ(TestSupport::RunInChild([&] { one.Show(); }).output, "+ :  {\n +name : Tool {\n }\n}\n");

    const ProductResources nested(Json(R"({"total": 1, "resources": [{"links": {"href": "x"}, "v": "1"}]})"));
    EXPECT_EQ(TestSupport::RunInChild([&] { nested.Show(); }).output,
              "+ :  {\n +links :  {\n  +href : x {\n  }\n }\n +v : 1 {\n }\n}\n");
}

// The path is appended to the server's host and port without a scheme. A successful Get reports
// result 1 and fills the tree, and the progress callback stays uncalled for this small body.
TEST(HttpResourceClient, GetParsesADocument)
{
    TestHttpServer server;
    server.Serve("/api/resources/soft/s/mac/latest", R"({"total": 1, "resources": [{"product_sku": "s"}]})");
    HttpResourceClient client;
    boost::property_tree::ptree tree;
    int calls = 0;
    ASSERT_TRUE(client.Get(server.hostAndPort(ProductResources::CreatePath("s", "mac", "latest")), tree,
                           [&](double) { ++calls; }));
    EXPECT_EQ(client.GetResult(), 1);
    EXPECT_EQ(tree.get<int>("total"), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(ProductResources(tree).IsValidResources());
}

// Every failure returns false without touching the tree passed in, so the "kept" entry set before
// the call is the only entry afterwards. The result code tells failures apart. It is 1 when a
// response arrived but its body was no usable JSON, including a body without Content-Length or one
// cut short. It is 0 for an HTTP error status and 4 when the connection was refused.
TEST(HttpResourceClient, FailuresLeaveTheTreeAlone)
{
    TestHttpServer server;
    const std::string document = R"({"total": 1, "resources": [{"product_sku": "s"}]})";
    server.Serve("/good", document);
    server.Serve("/text", "this is not json");
    Reply closeDelimited;
    closeDelimited.body = document;
    closeDelimited.framing = Reply::Framing::CloseDelimited;
    // CloseDelimited sends the body with no Content-Length and ends it by closing the connection;
    // the table expects the client to report it as invalid JSON.
    server.Serve("/nolength", closeDelimited);
    Reply shortBody;
    shortBody.body = document;
    // The server closes the connection after 10 body bytes, so the parser sees a truncated
    // document.
    shortBody.closeAfterBytes = 10;
    server.Serve("/short", shortBody);
    Reply notFound;
    notFound.status = 404;
    notFound.body = document;
    server.Serve("/missing", notFound);
    // A port that refuses connections, used by the "refused" row.
    TestSupport::RefusingPort nobody;

    const struct
    {
        const char* name;
        std::string url;
        int result;
        bool jsonError;
    } cases[] = {
        {"not json", server.url("/text"), 1, true},
        {"no Content-Length", server.url("/nolength"), 1, true},
        {"closed early", server.url("/short"), 1, true},
        {"not found", server.url("/missing"), 0, false},
        {"refused", nobody.url("/good"), 4, false},
    };
    HttpResourceClient client;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        boost::property_tree::ptree tree;
        tree.put("kept", "yes");
        EXPECT_FALSE(client.Get(c.url, tree, nullptr));
        EXPECT_EQ(client.GetResult(), c.result);
        EXPECT_EQ(tree.get<std::string>("kept"), "yes");
        EXPECT_EQ(tree.size(), 1u);
        // Only the internet channel's info, warning and error records count here: the ones that
        // reach the log file.
        const auto errors = log.FileRecords("internet");
        if (c.jsonError)
        {
            // A JSON failure gives exactly two file records: a fixed message, then one beginning
            // "Error: " with the parser's text.
            ASSERT_EQ(errors.size(), 2u);
            EXPECT_EQ(errors[0], (LogRecord{"internet", "error", "Invalid json format Response"}));
            EXPECT_EQ(errors[1].message.rfind("Error: ", 0), 0u) << errors[1];
        }
        // The same client fetches the next document as if nothing had happened.
        boost::property_tree::ptree good;
        EXPECT_TRUE(client.Get(server.url("/good"), good, nullptr));
        EXPECT_EQ(good.get<int>("total"), 1);
    }
}
