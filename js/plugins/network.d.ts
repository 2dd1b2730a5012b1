type HybridConnectionType = 'unknown' | 'ethernet' | 'wifi' | '2g' | '3g' | '4g' | 'cellular' | 'none';

interface HybridNetworkChangeEvent {
    type: 'change';
    previous: HybridConnectionType;
    current: HybridConnectionType;
}

/** The network connection (module "hybrid/network"). */
interface HybridNetwork {
    readonly Connection: {
        UNKNOWN: 'unknown'; ETHERNET: 'ethernet'; WIFI: 'wifi'; CELL_2G: '2g';
        CELL_3G: '3g'; CELL_4G: '4g'; CELL: 'cellular'; NONE: 'none';
    };
    /** The current type, "unknown" until the shell has answered. */
    readonly type: HybridConnectionType;
    /** Resolves with the first type the shell reports. */
    readonly ready: Promise<HybridConnectionType>;
    onchange: ((event: HybridNetworkChangeEvent) => void) | null;
    addEventListener(type: 'change', listener: (event: HybridNetworkChangeEvent) => void): void;
    removeEventListener(type: 'change', listener: (event: HybridNetworkChangeEvent) => void): void;
    getInfo(success: (type: HybridConnectionType) => void, error?: (message: string) => void): void;
}

interface Hybrid {
    network: HybridNetwork;
}

interface HybridRequire {
    (id: 'hybrid/network'): HybridNetwork;
}

interface DocumentEventMap {
    /** The network became reachable again. */
    online: CustomEvent<undefined>;
    /** The network is gone. */
    offline: CustomEvent<undefined>;
}
