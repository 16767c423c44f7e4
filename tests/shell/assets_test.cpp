/*
 * Checks the web assets the shell serves: the content security policy, the lookup by request path
 * with its content type, and the state of the embedded entries. The policy test recomputes the
 * hash of each script from the body that serve_asset returns, so the policy text and the served
 * bytes must agree.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

namespace mt::shell {
namespace {

// Spells a hash as a policy source: SHA-256, then Base64, in single quotes. The 32 digest bytes
// encode to 44 characters plus a terminating NUL, which fit into 64; EVP_EncodeBlock returns 44,
// without the NUL, so the string ends at the right place.
std::string policy_hash(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[64];
  const int size = EVP_EncodeBlock(encoded, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), size) + "'";
}

TEST(AssetsTest, PolicyListsItsDirectivesInOrderWithOneHashPerScriptFile) {
  const std::string policy = content_security_policy();
  const std::string prefix = "default-src 'self'; script-src 'self' ";
  ASSERT_EQ(policy.substr(0, prefix.size()), prefix);
  const std::string rest = "'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                           "font-src 'self'; connect-src 'self'; worker-src 'self' blob:; frame-src 'self'";
  // Stops the test on a short policy, since the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(policy.size(), rest.size());
  EXPECT_EQ(policy.substr(policy.size() - rest.size()), rest);

  std::size_t scripts = 0;
  for (const auto& path : asset_paths()) {
    // The length is tested first because size() - 3 would wrap for a shorter path.
    if (path.size() < 3 || path.substr(path.size() - 3) != ".js") continue;
    ++scripts;
    auto asset = serve_asset(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_NE(policy.find(policy_hash(asset->body)), std::string::npos) << path;
  }
  EXPECT_GE(scripts, 2u);  // the entry script and the privacy page's script at least
  // A quoted source holds two apostrophes, so half their number counts the sources. The ten are
  // eight 'self', 'wasm-unsafe-eval' and 'unsafe-inline'; a stale or doubled hash would break the
  // sum.
  EXPECT_EQ(static_cast<std::size_t>(std::count(policy.begin(), policy.end(), '\'')) / 2,
            scripts + 10);  // every other quoted source of the policy
}

TEST(AssetsTest, ServesByPathWithTheTypeOfItsExtension) {
  auto index = serve_asset("/index.html?reload=1");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(index->policy);
  EXPECT_EQ(*index->policy, content_security_policy());
  EXPECT_NE(index->body.find("<title>MorvantaTime</title>"), std::string::npos);
  EXPECT_NE(index->body.find("<div id=\"app\"></div>"), std::string::npos);
  // script-src has no 'unsafe-inline', so the page has to load its code from files.
  EXPECT_EQ(index->body.find("<script>"), std::string::npos);  // no inline script
  EXPECT_EQ(serve_asset("/")->body, index->body);

  auto privacy_script = serve_asset("/privacy-policy.js");
  ASSERT_TRUE(privacy_script);
  EXPECT_EQ(privacy_script->content_type, "text/javascript");
  EXPECT_FALSE(privacy_script->policy);
  ASSERT_TRUE(serve_asset("/privacy-policy.html"));
  EXPECT_TRUE(serve_asset("/privacy-policy.html")->policy);
  EXPECT_EQ(serve_asset("/morvantatime-logo.png")->content_type, "image/png");

  EXPECT_FALSE(serve_asset("/missing.js"));
  EXPECT_FALSE(serve_asset("/../index.html"));
  EXPECT_EQ(content_type_for("/assets/session_core-bb090d7f.wasm"), "application/wasm");
  EXPECT_EQ(content_type_for("/assets/inter.woff2"), "font/woff2");
}

TEST(AssetsTest, EmbedsTheFontsAndEveryEntryDecompresses) {
  const auto paths = asset_paths();
  auto count = [&](const std::string& part) {
    return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return p.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("/assets/inter-latin-"), 8);           // 400–700, WOFF and WOFF2
  EXPECT_EQ(count("/assets/jetbrains-mono-latin-"), 8);
  EXPECT_EQ(count("/assets/noto-sans-arabic-arabic-"), 8);
  EXPECT_FALSE(first_damaged_asset());
}

}  // namespace
}  // namespace mt::shell
