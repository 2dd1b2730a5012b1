interface HybridCameraOptions {
    /** JPEG quality 0-100 (50). */
    quality?: number;
    /** 0 Base64 text, 1 file URL (default), 2 the picked file's own URL. */
    destinationType?: 0 | 1 | 2;
    /** 0 photo library, 1 camera (default), 2 saved photos. */
    sourceType?: 0 | 1 | 2;
    /** Fit within this size, without cropping (both or neither). */
    targetWidth?: number;
    targetHeight?: number;
    /** 0 JPEG (default), 1 PNG. */
    encodingType?: 0 | 1;
    /** 0 pictures (default), 1 videos, 2 all. */
    mediaType?: 0 | 1 | 2;
    /** Keep the centred square. */
    allowEdit?: boolean;
    correctOrientation?: boolean;
    saveToPhotoAlbum?: boolean;
    popoverOptions?: { x?: number; y?: number; width?: number; height?: number; arrowDir?: number } | null;
    /** 0 rear (default), 1 front. */
    cameraDirection?: 0 | 1;
}

/** Pictures from the camera or the photo library (module "hybrid/camera"). */
interface HybridCamera {
    getPicture(success: (picture: string) => void, fail?: (message: string) => void, options?: HybridCameraOptions): void;
    /** Removes the temporary pictures. */
    cleanup(success?: () => void, fail?: (message: string) => void): void;
    readonly DestinationType: { DATA_URL: 0; FILE_URI: 1; NATIVE_URI: 2 };
    readonly PictureSourceType: { PHOTOLIBRARY: 0; CAMERA: 1; SAVEDPHOTOALBUM: 2 };
    readonly EncodingType: { JPEG: 0; PNG: 1 };
    readonly MediaType: { PICTURE: 0; VIDEO: 1; ALLMEDIA: 2 };
    readonly Direction: { BACK: 0; FRONT: 1 };
    readonly PopoverArrowDirection: { ARROW_UP: 1; ARROW_DOWN: 2; ARROW_LEFT: 4; ARROW_RIGHT: 8; ARROW_ANY: 15 };
}

interface Hybrid {
    camera: HybridCamera;
    /** The same object as camera, for its constants: hybrid.Camera.DestinationType.FILE_URI. */
    Camera: HybridCamera;
}

interface HybridRequire {
    (id: 'hybrid/camera'): HybridCamera;
}
