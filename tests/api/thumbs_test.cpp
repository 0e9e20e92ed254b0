/*
 * Puts pictures into the shared cache as base64 data URLs, then asks the API for them by key and
 * checks the bytes, type and caching that come back. The page gets links instead of pictures:
 * thumb_links turns the cached values into URLs holding the key and a part that varies with the
 * content. CACHE is guarded by CACHE_LOCK, which store_thumb and link_of take and release
 * themselves, before a test makes its request.
 */
#include <gtest/gtest.h>

#include "api/page.h"
#include "api/thumbs.h"
#include "library/base64.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using Thumbs = Sandbox;

std::string data_url(const std::string& type, const std::string& bytes) {
  return "data:" + type + ";base64," + base64_encode(bytes);
}

void store_thumb(const std::string& key, const json& value) {
  std::lock_guard lk(CACHE_LOCK);
  CACHE["thumbs"][key] = value;
}

std::string link_of(const std::string& key) {
  std::lock_guard lk(CACHE_LOCK);
  json links = thumb_links(CACHE["thumbs"]);
  return links.contains(key) && links[key].is_string() ? links[key].get<std::string>() : "";
}

TEST_F(Thumbs, StoredThumbnailIsServedAsItsPictureForAYear) {
  // The explicit length carries the string past the zero byte; built from the bare literal it
  // would end after 13 bytes.
  const std::string jpeg("\xff\xd8\xff\xe0 picture \x00\x01 bytes \xff\xd9", 22);
  store_thumb("moonlittales|2|2", data_url("image/jpeg", jpeg));
  store_thumb("png|0|2", data_url("image/png", "\x89PNG tiny"));

  // The h value is made up and the picture still comes back, so the key alone selects it.
  Reply r = call(get("/thumb?k=moonlittales|2|2&h=whatever"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, jpeg);
  EXPECT_EQ(r.content_type, "image/jpeg");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0], std::make_pair(std::string("Cache-Control"), std::string("public, max-age=31536000")));

  Reply p = call(get("/thumb?k=png|0|2"));
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.content_type, "image/png");
  EXPECT_EQ(p.body, "\x89PNG tiny");
}

TEST_F(Thumbs, WhatIsNoStoredPictureIs404) {
  // In order: a type that is no image, an image whose base64 cannot be decoded, a string that is
  // no data URL, and a value that is no string.
  store_thumb("text|0|2", "data:text/html;base64," + base64_encode("<b>x</b>"));
  store_thumb("broken|0|2", "data:image/jpeg;base64,@@@not base64@@@");
  store_thumb("plain|0|2", "https://example.com/x.jpg");
  store_thumb("number|0|2", 5);
  for (const char* q : {"/thumb", "/thumb?k=", "/thumb?k=missing|0|2", "/thumb?k=text|0|2", "/thumb?k=broken|0|2",
                        "/thumb?k=plain|0|2", "/thumb?k=number|0|2"}) {
    Reply r = call(get(q));
    EXPECT_EQ(r.status, 404) << q;
    EXPECT_EQ(r.body, "") << q;
  }
  // Values that are no picture reach the page as they were stored.
  std::lock_guard lk(CACHE_LOCK);
  // The lock stays held to the end of the test because the last check reads CACHE again.
  json links = thumb_links(CACHE["thumbs"]);
  EXPECT_EQ(links["plain|0|2"], "https://example.com/x.jpg");
  EXPECT_EQ(links["number|0|2"], 5);
  EXPECT_EQ(links["text|0|2"], CACHE["thumbs"]["text|0|2"]);
}

// The browser keeps a thumbnail by its URL, so the URL must change exactly
// when the picture does, also for a picture of the same length.
TEST_F(Thumbs, LinkChangesWithThePictureOnly) {
  const std::string key = "moon tales|1|2";
  store_thumb(key, data_url("image/jpeg", std::string(300, 'a') + "one"));
  const std::string first = link_of(key);
  EXPECT_EQ(first.rfind("/thumb?k=moon%20tales%7C1%7C2&h=", 0), 0u) << first;
  EXPECT_EQ(link_of(key), first);

  store_thumb(key, data_url("image/jpeg", std::string(300, 'a') + "two"));
  const std::string second = link_of(key);
  EXPECT_NE(second, first);
  // Still 303 bytes, and only the first differs from the picture before, so a link made from the
  // length or the tail would not change.
  store_thumb(key, data_url("image/jpeg", "b" + std::string(299, 'a') + "two"));
  EXPECT_NE(link_of(key), second) << "a change at the start of a picture of the same length";

  // The first picture again gives the first link again: the link follows the content, not the
  // number of stores.
  store_thumb(key, data_url("image/jpeg", std::string(300, 'a') + "one"));
  EXPECT_EQ(link_of(key), first);
}

TEST_F(Thumbs, PageLinksEveryStoredThumbnail) {
  store_thumb("a|0|2", data_url("image/jpeg", "AAAA"));
  store_thumb("b|3|2", data_url("image/jpeg", "BBBB"));
  std::string page = call(get("/")).body;
  EXPECT_EQ(page.find(base64_encode("AAAA")), std::string::npos);
  EXPECT_NE(page.find("\"a|0|2\":\"" + link_of("a|0|2") + "\""), std::string::npos);
  EXPECT_NE(page.find("\"b|3|2\":\"" + link_of("b|3|2") + "\""), std::string::npos);
}

}  // namespace
}  // namespace vyr::test
