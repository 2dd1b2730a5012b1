interface HybridCoordinates {
    latitude: number;
    longitude: number;
    altitude: number;
    accuracy: number;
    altitudeAccuracy: number;
    heading: number;
    speed: number;
}

interface HybridPosition {
    coords: HybridCoordinates;
    /** Milliseconds since 1970. */
    timestamp: number;
}

interface HybridPositionError {
    /** 1 permission denied, 2 position unavailable, 3 timeout. */
    code: 1 | 2 | 3;
    message: string;
}

interface HybridPositionOptions {
    enableHighAccuracy?: boolean;
    /** Milliseconds to wait for a fix (default: no limit). */
    timeout?: number;
    /** Age in milliseconds of a cached position that may answer at once (default 0). */
    maximumAge?: number;
}

/** The device's position, navigator.geolocation style (module "hybrid/geolocation"). */
interface HybridGeolocation {
    getCurrentPosition(success: (position: HybridPosition) => void,
                       error?: (error: HybridPositionError) => void,
                       options?: HybridPositionOptions): void;
    /** Returns the watch's id for clearWatch. */
    watchPosition(success: (position: HybridPosition) => void,
                  error?: (error: HybridPositionError) => void,
                  options?: HybridPositionOptions): string;
    clearWatch(id: string): void;
    readonly PositionError: { PERMISSION_DENIED: 1; POSITION_UNAVAILABLE: 2; TIMEOUT: 3 };
}

interface Hybrid {
    geolocation: HybridGeolocation;
}

interface HybridRequire {
    (id: 'hybrid/geolocation'): HybridGeolocation;
}
