#include "PulseFixture.h"

// The fixture's context is the outer one (the app in root); each test makes another.
using PulseContextTest = PulseFixture;

namespace {

std::size_t eventsNamed(const PulseInternal& engine, const std::string& id) {
    std::size_t n = 0;
    for (const auto& e : engine.events) n += e->event_id == id ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(PulseContextTest, AnInnerContextHasItsOwnHomeAndServicesAndPutsBackTheOuter) {
    startAndDrain();
    Pulse::event("outer");
    drain();
    PulseInternal& outer = PulseInternal::shared();
    ASSERT_EQ(&outer, &context->engine());
    ASSERT_EQ(eventsNamed(outer, "outer"), 1u);

    std::filesystem::create_directories(root / "other");
    std::ofstream(root / "other" / "Info.json") << R"({"CFBundleIdentifier": "org.test.other"})";
    std::filesystem::path otherCache;
    {
        PulseOptions options;
        options.bundle = root / "other";
        options.home = root / "other-home";
        options.collectorURL = "http://inner.test";
        options.clock = [] { return 1'800'000'000.0; };
        PulseContext inner(std::move(options));
        PulseInternal& engine = PulseInternal::shared();
        EXPECT_EQ(&engine, &inner.engine());
        EXPECT_EQ(&PulseSession::shared(), &inner.session());
        EXPECT_EQ(PulseConfig::collectorURL(), "http://inner.test");
        EXPECT_EQ(platform::Clock::now(), 1'800'000'000.0);
        EXPECT_TRUE(engine.events.empty());
        EXPECT_FALSE(PulseConfig::configureWithKey("appkey"));  // the other app's settings

        Pulse::startWithAppkey("inner-key", PolicyLaunch, std::nullopt);
        drain();
        Pulse::event("inner");
        drain();
        EXPECT_EQ(eventsNamed(engine, "inner"), 1u);
        Pulse::appWillResignActive();  // the session ends: its records go to the cache file
        drain();
        otherCache = engine.cacheFilePath();
    }
    EXPECT_EQ(otherCache.parent_path().parent_path().parent_path(), root / "other-home");
    EXPECT_TRUE(std::filesystem::exists(otherCache));

    // The outer context again, as it was.
    EXPECT_EQ(&PulseInternal::shared(), &outer);
    EXPECT_EQ(PulseConfig::collectorURL(), "");
    EXPECT_EQ(platform::Clock::now(), now);
    EXPECT_EQ(PulseConfig::configureWithKey("appkey")->get<std::string>(), "test-key");
    EXPECT_EQ(platform::AppFolders::bundleIdentifier(), "org.test.pulse");
    EXPECT_EQ(eventsNamed(outer, "outer"), 1u);
    EXPECT_EQ(eventsNamed(outer, "inner"), 0u);
}

TEST_F(PulseContextTest, EndingAContextHandsOverWhatWasStillWaitingForTheLoop) {
    startAndDrain();
    Pulse::event("handed-over");  // not drained: the context's end takes it
    context.reset();
    startContext();
    startAndDrain();
    // It reached the old engine, which wrote it to the cache file the new one read.
    EXPECT_EQ(eventsNamed(engine(), "handed-over"), 1u);
}
