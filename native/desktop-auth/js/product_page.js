(window.top === window && $PRODUCT_HOST$(location.hostname) !== "")
