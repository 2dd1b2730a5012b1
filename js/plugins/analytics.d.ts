/** Usage analytics through the shell's AnalyticsPlugin (module "hybrid/analytics"). */
interface HybridAnalytics {
    /** Starts the library with the preferences' app key and channel (once per process). */
    init(): void;
    /** Debug lines of the library on exactly when the flag is the text "1". */
    setDebugMode(flag: string): void;
    /** Log lines only. */
    onPause(): void;
    onResume(): void;
    /** A page view begins and ends; its length is counted in whole seconds. */
    pageStart(page: string): void;
    pageEnd(page: string): void;
    /** A counted event (id: at most 128 UTF-8 bytes). */
    pageEvent(eventId: string): void;
    eventWithLabel(eventId: string, label: string): void;
    eventWithCount(eventId: string, count: number, label?: string): void;
    /** Up to 10 text attributes; a counter is sent as the attribute "__ct__". */
    eventWithAttributes(eventId: string, attributes: Record<string, string>, counter?: number): void;
    /** A timed event: the end records the time since the latest begin with the same id and label. */
    beginEvent(eventId: string, label?: string): void;
    endEvent(eventId: string, label?: string): void;
    /** A location for the next session record (degrees; 0 or off the globe is refused). */
    setLocation(latitude: number, longitude: number): void;
    /**
     * The user's choice, kept across starts: false stops recording and uploading and
     * deletes what was not yet uploaded; true starts again with a new session.
     */
    setEnabled(on: boolean): void;
    /** Resolves with that choice (true until analytics is first switched off). */
    isEnabled(): Promise<boolean>;
    /** Game analytics, recorded as game events. */
    game: HybridGameAnalytics;
    /** Social analytics, sent to the share-statistics service. */
    social: HybridSocialAnalytics;
}

/** Levels with their clocks, payments, purchases, item use and bonuses. */
interface HybridGameAnalytics {
    /** Starts (or restarts) a level; it becomes the running level. */
    startLevel(level: string): void;
    /** Ends a level (the running one when none is named) with the time played. */
    finishLevel(level?: string): void;
    failLevel(level?: string): void;
    /** Stops and restarts a level's clock. */
    pauseLevel(level: string): void;
    resumeLevel(level: string): void;
    /** A payment of cash (at least 0.01) for coin; with an item, then a purchase of amount × price coin. */
    pay(cash: number, source: number, coin: number): void;
    pay(cash: number, source: number, item: string, amount: number, price: number): void;
    /** A purchase or a use of an item (amount at least 1, price at least 0). */
    buy(item: string, amount: number, price: number): void;
    use(item: string, amount: number, price: number): void;
    /** Coin given as a bonus; with an item, amount × price coin, then a purchase. */
    bonus(coin: number, source: number): void;
    bonus(item: string, amount: number, price: number, source: number): void;
    /** The player's level, added to every game event as "user_level". */
    setUserLevelId(level: number): void;
}

/** One share of the app's content to a social platform. */
interface HybridSocialShare {
    platformType: string;
    postId?: string;
    usid?: string;
    param?: Record<string, unknown>;
}

interface HybridSocialAnalytics {
    /**
     * Reports shares with an optional topic; resolves with the service's answer (parsed
     * JSON, null when not JSON) and rejects with a message (no shares, no app key, no
     * service, or the network's error).
     */
    shareCounts(shares: HybridSocialShare[], topic?: string): Promise<unknown>;
}

interface Hybrid {
    /** Usage analytics (module "hybrid/analytics"). */
    analytics: HybridAnalytics;
}

interface HybridRequire {
    (id: 'hybrid/analytics'): HybridAnalytics;
}
