// Hands the page's stores to the views: each view asks for the stores it shows.

import { createContext, useContext, type JSX } from "solid-js";
import type { AppStores } from "./index";

const StoresContext = createContext<AppStores>();

export function StoresProvider(props: { stores: AppStores; children: JSX.Element }): JSX.Element {
  return <StoresContext.Provider value={props.stores}>{props.children}</StoresContext.Provider>;
}

function stores(): AppStores {
  const found = useContext(StoresContext);
  if (!found) throw new Error("The page's stores are not provided here");
  return found;
}

export const useTabs = () => stores().tabs;
export const useEngines = () => stores().engines;
export const useToolPaths = () => stores().tools;
export const useHistory = () => stores().history;
export const useExtractor = () => stores().extractor;
export const useStartup = () => stores().startup;
export const useConverter = () => stores().converter;
export const useTranslation = () => stores().translation;
