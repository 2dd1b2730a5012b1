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
}

interface Hybrid {
    /** Usage analytics (module "hybrid/analytics"). */
    analytics: HybridAnalytics;
}

interface HybridModuleObject {
    (id: 'hybrid/analytics'): HybridAnalytics;
}
